// The pain writer entry on real payment files: documents of every German variant
// checked against their schemas, blocks and totals, faulty and surplus records,
// and the failures that must never read as a faultless run.

#include <gtest/gtest.h>

#include <map>

#include "converter/core/Clock.h"
#include "converter/core/PainWriter.h"
#include "converter/core/PaymentSort.h"
#include "converter/jobs/PainWriterEntry.h"
#include "converter/jobs/RunContext.h"
#include "tests/converter/pain/PaymentTestSupport.h"

using namespace ymo::converter;
using namespace ymo::converter::testing;

namespace {

// Each test gets a fresh directory, log and context, but several calls of run() within one test
// share ctx_, result_ and doc_. Log lines therefore add up over the runs, while the tests expect
// result_ to describe the latest call alone.
class PainEntryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // 37800 seconds after midnight is 10:30, so identifiers built from the clock can be
        // compared as fixed text, such as 17042025-1030.
        clock_ = std::make_unique<PinnedClock>(ClockReading{2025, 4, 17, 37800});
        setCurrentClock(clock_.get());
        // A fatal failure here keeps the test body from running without a log to read back.
        ASSERT_TRUE(ctx_.log.createLog(dir_ / "Zahllauf.log"));
    }
    // TearDown runs before the fixture's members are destroyed, so the global clock pointer is
    // reset while clock_ still exists and never points at a dead object.
    void TearDown() override { setCurrentClock(nullptr); }

    // Writes, sorts and converts the records; loads the document when there is one.
    bool run(std::vector<PaymentRecord> records, int64_t limit = kMaxPainTransactions) {
        // Every run reuses the same two paths, so a test can look at only the latest document.
        fs::path tmp = dir_ / "xml.tmp";
        writePaymentFile(tmp, records);
        EXPECT_TRUE(SortPaymentFile(tmp));
        xml_ = dir_ / "out.xml";
        // An output left by an earlier run in the same test would make the existence checks below
        // and in the tests pass without a new document.
        fs::remove(xml_);
        bool ok = WritePainFromPaymentFile(ctx_, pathToAnsi(tmp), pathToAnsi(xml_), result_, limit);
        // When no file was written, doc_ keeps what the previous run loaded, so message() is
        // meaningful only after a run that produced a document.
        if (fs::exists(xml_))
            EXPECT_TRUE(doc_.load_file(xml_.c_str()));
        return ok;
    }
    // The element under Document is named differently for transfers and debits; taking the first
    // child serves both.
    pugi::xml_node message() { return doc_.child("Document").first_child(); }
    std::vector<std::string> log() {
        // Closing flushes the buffered lines to disk before they are read. Nothing reopens the log
        // here, so call this after the last step that is expected to log.
        ctx_.log.logFile().close();
        return readAnsiLines(dir_ / "Zahllauf.log");
    }

    TempDir dir_;
    RunContext ctx_;
    PainWriteResult result_;
    fs::path xml_;
    pugi::xml_document doc_;
    std::unique_ptr<PinnedClock> clock_;
};

// Turns an amount text into whole cents without floating point: "12.38" gives 12 * 100 + 38 =
// 1238. The text needs a point and exactly two decimals; "3.5" would give 305, and an empty text
// makes stoll throw.
int64_t cents(const std::string& amount) {
    size_t dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// Every block's and the document's totals agree with their transactions.
void expectConsistentTotals(pugi::xml_node msg, int kind, int version) {
    // Kind 1 is a transfer, whose amount sits one level deeper inside Amt; any other kind is read
    // as a debit.
    const char* txName = kind == 1 ? "CdtTrfTxInf" : "DrctDbtTxInf";
    const char* amountPath = kind == 1 ? "Amt/InstdAmt" : "InstdAmt";
    int64_t docSum = 0, docCount = 0;
    for (pugi::xml_node pmt : msg.children("PmtInf")) {
        int64_t sum = 0, count = 0;
        for (pugi::xml_node tx : pmt.children(txName)) {
            sum += cents(textAt(tx, amountPath));
            ++count;
        }
        // Block totals are compared only from version 2 on. For version 1 the block sums still
        // feed the document totals, which are checked for every version.
        if (version >= 2) {
            EXPECT_EQ(textAt(pmt, "NbOfTxs"), std::to_string(count));
            EXPECT_EQ(cents(textAt(pmt, "CtrlSum")), sum);
        }
        docSum += sum;
        docCount += count;
    }
    EXPECT_EQ(textAt(msg, "GrpHdr/NbOfTxs"), std::to_string(docCount));
    EXPECT_EQ(cents(textAt(msg, "GrpHdr/CtrlSum")), docSum);
}

// The payments of one variant: three creditors, every sequence type, umlauts and
// texts at their full length, missing BICs where the version allows them, a
// mandate amendment and one faulty payment.
std::vector<PaymentRecord> paymentsFor(int kind, int version, int land) {
    // Yields 24 records, 8 for each creditor, with n running from 1 to 24. The amounts 1 + n *
    // 1237 all differ, from 1238 to 29689 cents, so a lost or doubled payment shows up in the
    // sums.
    std::vector<PaymentRecord> v;
    const std::string longName =
        "Schützengesellschaft Müllheim-Überlingen von 1850 e.V. Abteilung Öl";  // 70 in ANSI
    const char* seq[] = {"OOFF", "FRST", "RCUR", "FNAL"};
    int n = 0;
    for (int creditor = 0; creditor < 3; ++creditor) {
        for (int i = 0; i < 8; ++i) {
            ++n;
            std::string name = creditor == 0 ? longName : "Verein " + std::to_string(creditor);
            // Only debits carry this identifier; the transfer records are built without it.
            std::string ci = creditor == 2 ? "DE98ABC09999999999" : "DE98ZZZ09999999999";
            PaymentRecord r = kind == 2 ? debit(name, ci, 1 + n * 1237, n, seq[i % 4])
                                        : transfer(name, 1 + n * 1237, n);
            if (creditor == 2)  // creditor 1's name and account, another identifier
                r.OrderingName = ansi("Verein 1");
            r.CounterName = ansi(i % 2 ? "Jörg Weiß-Ähnlich" : "Ännchen Ölmüller");
            // 8 characters plus 132 make 140, the longest unstructured remittance text SEPA
            // allows.
            r.RemittanceText = ansi("Beitrag ") + std::string(132, 'x');
            // Flag and text are set together, so the record both declares the BIC missing and
            // holds none.
            if (i == 3 && version >= 3)
                r.CounterBicMissing = 1;
            if (i == 3 && version >= 3)
                r.CounterBic.clear();
            // Affects a single record, n = 6, so one payment of creditor 0 lacks the ordering BIC
            // while its neighbours have theirs.
            if (i == 5 && creditor == 0 && version >= 3) {
                r.OrderingBicMissing = 1;
                r.OrderingBic.clear();
            }
            if (i == 6 && version >= 2) {
                r.UltimateName = ansi("Abteilung Luftdruck");
                r.UltimateCounterName = ansi("Kind von Jörg");
            }
            // The last record of each creditor, n = 8, 16 and 24, carries the amendment; its
            // sequence type is FNAL because 7 % 4 is 3.
            if (i == 7 && kind == 2) {
                r.OrgnlMandateId = "ALT-" + std::to_string(n);
                r.OrgnlCreditorName = "Alter Verein";
                r.OrgnlCreditorId = "DE98ZZZ09999999999";
                r.OrgnlDebtorIban = "DE89370400440532013000";
            }
            // FRST after a change of the debtor's bank. The ISO-namespace schema at
            // hand is the German banks' restriction, which has no SMNDA agent; the
            // Austrian use of that namespace keeps it.
            if (i == 1 && kind == 2 && land == 0)
                r.OrgnlDebtorAgentSmnda = 1;
            if (i == 2)
                r.EndToEndId.clear();  // filled by the writer
            v.push_back(r);
        }
    }
    // Index 4 is creditor 0 with i = 4, a record with none of the special features above, so
    // dropping it costs no coverage. It leaves 23 of 24 payments to convert.
    v[4].ResultCode = -105;
    v[9].ResultCode = 2;  // converted with a note
    return v;
}

}  // namespace

TEST_F(PainEntryFixture, EveryGermanVariantValidatesAgainstItsSchema) {
    // Versions 3 and 4 share a schema when land is 0, while land 1 is checked against the ISO
    // schemas.
    struct Variant {
        int kind, land, version;
        const char* xsd;
    } variants[] = {
        {1, 0, 1, "pain.001.002.02.xsd"}, {1, 0, 2, "pain.001.002.03.xsd"},
        {1, 0, 3, "pain.001.003.03.xsd"}, {1, 0, 4, "pain.001.003.03.xsd"},
        {1, 1, 4, "pain.001.001.03.xsd"}, {2, 0, 1, "pain.008.002.01.xsd"},
        {2, 0, 2, "pain.008.002.02.xsd"}, {2, 0, 3, "pain.008.003.02.xsd"},
        {2, 0, 4, "pain.008.003.02.xsd"}, {2, 1, 4, "pain.008.001.02.xsd"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(std::string(v.xsd) + " version " + std::to_string(v.version) + " land " +
                     std::to_string(v.land));
        ctx_.control.pain.versionId = static_cast<uint8_t>(v.version);
        ctx_.control.pain.landId = static_cast<uint8_t>(v.land);
        // Odd versions switch the full namespace on and even ones off, so the schema shared by
        // versions 3 and 4 is tried with both settings.
        ctx_.control.pain.fullNameSpace = v.version % 2;
        // One faulty record does not make the run fail: it returns true as long as a document was
        // written.
        ASSERT_TRUE(run(paymentsFor(v.kind, v.version, v.land)));
        EXPECT_EQ(result_.delivered, 24);
        EXPECT_EQ(result_.converted, 23);
        EXPECT_EQ(result_.faulty, 1);
        EXPECT_EQ(schemaErrors(xml_, v.xsd), "");
        // Version 4 with land 0 is treated as 3, in line with the shared schema. The totals check
        // only asks whether the version is at least 2, so both values lead to the same
        // comparisons.
        int written = v.land == 0 && v.version == 4 ? 3 : v.version;
        expectConsistentTotals(message(), v.kind, written);
    }
}

TEST_F(PainEntryFixture, DebitsOfAnotherCreditorIdentifierGetTheirOwnBlock) {
    PaymentRecord a = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    PaymentRecord b = debit("Verein", "DE98ABC09999999999", 200, 2);
    PaymentRecord c = debit("Verein", "DE98ZZZ09999999999", 300, 3);
    ASSERT_TRUE(run({a, b, c}));
    // Collecting by identifier makes the test independent of the order of the blocks, but the
    // order of payments under one identifier still counts: 1.00 before 3.00.
    std::map<std::string, std::vector<std::string>> byCreditor;
    for (pugi::xml_node pmt : message().children("PmtInf"))
        for (pugi::xml_node tx : pmt.children("DrctDbtTxInf"))
            byCreditor[textAt(pmt, "CdtrSchmeId/Id/PrvtId/Othr/Id")].push_back(
                textAt(tx, "InstdAmt"));
    EXPECT_EQ(byCreditor["DE98ZZZ09999999999"], (std::vector<std::string>{"1.00", "3.00"}));
    EXPECT_EQ(byCreditor["DE98ABC09999999999"], (std::vector<std::string>{"2.00"}));
}

// Blocks follow the records as the file holds them: a default the writer fills
// into a block (a missing name) does not make a later record with that text
// look like a member of the block.
TEST_F(PainEntryFixture, BlocksFollowTheRecordsNotTheDefaultsFilledIn) {
    PaymentRecord unnamed = debit("", "DE98ZZZ09999999999", 100, 1);
    PaymentRecord named = debit("NOTPROVIDED", "DE98ZZZ09999999999", 200, 2);
    ASSERT_TRUE(run({unnamed, named}));
    // One inner list per block, in document order; a wrongly merged block would give a single list
    // holding both 1.00 and 2.00.
    std::vector<std::vector<std::string>> blocks;
    for (pugi::xml_node pmt : message().children("PmtInf")) {
        blocks.emplace_back();
        for (pugi::xml_node tx : pmt.children("DrctDbtTxInf"))
            blocks.back().push_back(textAt(tx, "InstdAmt"));
    }
    EXPECT_EQ(blocks, (std::vector<std::vector<std::string>>{{"1.00"}, {"2.00"}}));
    expectConsistentTotals(message(), 2, 3);
}

// The last payment written before a long run of faulty ones still closes its
// block: the note gets that payment's block, not one of the faulty records read
// after it.
TEST_F(PainEntryFixture, ALongRunOfFaultyRecordsKeepsTheBlocksLastPayment) {
    PaymentRecord first = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    std::vector<PaymentRecord> records{first};
    for (int i = 0; i < 1500; ++i) {
        PaymentRecord r = debit("Verein", "DE98ZZZ09999999999", 1, 2 + i);
        // The dates rise from first to the faulty records to last, so ordering by date keeps all
        // 1500 faulty ones between the two good payments.
        r.ReqdDate = first.ReqdDate + 1;
        r.ResultCode = -105;
        records.push_back(r);
    }
    PaymentRecord last = debit("Verein", "DE98ZZZ09999999999", 200, 1502);
    last.ReqdDate = first.ReqdDate + 2;
    records.push_back(last);
    ASSERT_TRUE(run(records));
    EXPECT_EQ(result_.delivered, 1502);
    EXPECT_EQ(result_.converted, 2);
    EXPECT_EQ(result_.faulty, 1500);
    const NoteRecord& note = ctx_.counters.note[1];
    // Had the faulty records of one cent each been added, this would read 1600 instead of 100. A
    // block closed with one of their records would show the date one higher.
    EXPECT_EQ(note.blocks[0].sum, 100);
    EXPECT_EQ(note.blocks[0].reqdDate, first.ReqdDate);
    EXPECT_EQ(note.blocks[1].sum, 200);
    EXPECT_EQ(note.blocks[1].reqdDate, last.ReqdDate);
    EXPECT_EQ(note.total, 300);
    expectConsistentTotals(message(), 2, 3);
}

TEST_F(PainEntryFixture, ManyPaymentsSumExactly) {
    std::vector<PaymentRecord> v;
    int64_t sum = 0;
    for (int i = 1; i <= 10000; ++i) {
        // Every seventh amount is a single cent and the others lie around 1000.00, for example
        // 100000 cents for i = 1. The total is 900055714 cents.
        int64_t amount = (i % 7 == 0) ? 1 : 99999 + i;  // odd cents that double arithmetic loses
        // Every third payment is FRST, giving 3333 of them against 6667 RCUR, hence two blocks.
        // The first record in the file is RCUR, yet the note is expected to list the FRST block
        // first.
        v.push_back(debit("Verein", "DE98ZZZ09999999999", amount, i, i % 3 ? "RCUR" : "FRST"));
        sum += amount;
    }
    ASSERT_TRUE(run(v));
    EXPECT_EQ(result_.converted, 10000);
    EXPECT_EQ(textAt(message(), "GrpHdr/NbOfTxs"), "10000");
    EXPECT_EQ(textAt(message(), "GrpHdr/CtrlSum"), SepaAmountText(sum, 30));
    EXPECT_EQ(cents(textAt(message(), "GrpHdr/CtrlSum")), sum);
    expectConsistentTotals(message(), 2, 3);
    // The note knows the document.
    const NoteRecord& note = ctx_.counters.note[1];
    EXPECT_EQ(note.count, 10000);
    EXPECT_EQ(note.total, sum);
    EXPECT_EQ(note.fileName, "out.xml");
    EXPECT_EQ(note.orderingIban, "DE89370400440532013000");
    EXPECT_GT(note.blocks[0].sum, 0);
    EXPECT_GT(note.blocks[1].sum, 0);
    EXPECT_EQ(note.blocks[0].sum + note.blocks[1].sum, sum);
    EXPECT_EQ(note.blocks[0].seqTp, "FRST");
    // The run totals hold count and sum in cents; they equal this document's figures because the
    // test makes just one run.
    EXPECT_EQ(ctx_.totals.slot[0], 10000);
    EXPECT_EQ(ctx_.totals.slot[1], sum);
}

TEST_F(PainEntryFixture, FaultyRecordsAtTheStartAreSkipped) {
    std::vector<PaymentRecord> v;
    for (int i = 1; i <= 4; ++i)
        v.push_back(debit("Verein", "DE98ZZZ09999999999", i * 100, i));
    v[0].ResultCode = -159;
    v[1].ResultCode = -104;
    ASSERT_TRUE(run(v));
    EXPECT_EQ(result_.delivered, 4);
    EXPECT_EQ(result_.converted, 2);
    EXPECT_EQ(result_.faulty, 2);
    // Date and time come from the pinned clock.
    EXPECT_EQ(textAt(message(), "GrpHdr/MsgId"), "CSVBatch-Msg17042025-1030");
    // The first two records are dropped, so the document starts with the third payment, and 3.00 +
    // 4.00 gives the control sum. Block numbering still begins at 1.
    EXPECT_EQ(textAt(message(), "PmtInf/DrctDbtTxInf/InstdAmt"), "3.00");
    EXPECT_EQ(textAt(message(), "GrpHdr/CtrlSum"), "7.00");
    std::string pmtInfId = textAt(message(), "PmtInf/PmtInfId");
    EXPECT_EQ(pmtInfId, "CSVBatch-PmInf17042025-1030-1");
}

TEST_F(PainEntryFixture, AllFaultyGivesNoFileAndNoFaultlessSummary) {
    std::vector<PaymentRecord> v = {debit("Verein", "DE98ZZZ09999999999", 100, 1),
                                    debit("Verein", "DE98ZZZ09999999999", 100, 2)};
    v[0].ResultCode = v[1].ResultCode = -105;
    EXPECT_FALSE(run(v));
    EXPECT_FALSE(fs::exists(xml_));
    EXPECT_EQ(result_.delivered, 2);
    EXPECT_EQ(result_.converted, 0);
    EXPECT_EQ(result_.faulty, 2);

    // An empty payment file counts as one fault although it holds no record, so a summary made
    // from the result cannot report zero faults.
    EXPECT_FALSE(run({}));
    EXPECT_EQ(result_.faulty, 1);
    EXPECT_EQ(ctx_.counters.note[1].count, 0);
    auto lines = log();
    ASSERT_FALSE(lines.empty());
    // The first ten characters of a log line hold its padded code; the text after them is left
    // unchecked.
    EXPECT_EQ(lines.back().substr(0, 10), " 43       ");
}

TEST_F(PainEntryFixture, AFailedSaveIsLoggedAndCountsAsFaulty) {
    // This test calls the writer directly because run() always chooses a target in an existing
    // directory.
    fs::path tmp = dir_ / "xml.tmp";
    writePaymentFile(tmp, {debit("Verein", "DE98ZZZ09999999999", 100, 1),
                           debit("Verein", "DE98ZZZ09999999999", 200, 2)});
    // The directory in this path is never created, so the payments are fine and only the save can
    // fail.
    std::string target = pathToAnsi(dir_ / "gibt-es-nicht" / "Lastschrift.xml");
    EXPECT_FALSE(WritePainFromPaymentFile(ctx_, pathToAnsi(tmp), target, result_));
    EXPECT_EQ(result_.delivered, 2);
    EXPECT_EQ(result_.converted, 0);
    // Both payments move from converted to faulty, and the note must stay empty, since no document
    // exists that it could describe.
    EXPECT_EQ(result_.faulty, 2);
    EXPECT_EQ(ctx_.counters.note[1].count, 0);
    EXPECT_EQ(ctx_.counters.note[1].blocks[0].sum, 0);

    // The summary is fed from result_ as a job would do it, so wrong counts in the result would
    // surface as wrong text in the log.
    ctx_.log.WriteRunSummary(result_.delivered, result_.converted, result_.faulty, kJobCsv,
                             kDirectionDirectDebit);
    auto lines = log();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], " 40       Die XML-Datei konnte nicht gespeichert werden: " + utf8(target));
    EXPECT_EQ(lines.back(), "2 Lastschriften war(en) fehlerhaft.");
    for (const auto& l : lines)
        EXPECT_NE(l, "0 Lastschriften war(en) fehlerhaft.");
}

TEST_F(PainEntryFixture, PaymentsBeyondTheLimitAreCountedAsFaulty) {
    std::vector<PaymentRecord> v;
    for (int i = 1; i <= 6; ++i)
        v.push_back(debit("Verein", "DE98ZZZ09999999999", 100, i));
    v[5].ResultCode = -104;
    // A limit of 3 splits the six records into three written, two surplus and one already marked
    // faulty. The faulty count is therefore 3, while the log message speaks of 2 surplus payments.
    ASSERT_TRUE(run(v, 3));
    EXPECT_EQ(textAt(message(), "GrpHdr/NbOfTxs"), "3");
    EXPECT_EQ(result_.delivered, 6);
    EXPECT_EQ(result_.converted, 3);
    EXPECT_EQ(result_.faulty, 3);
    auto lines = log();
    // The surplus is reported in one line for the whole run, and the record that arrived faulty
    // adds no line of its own.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              " 41       Eine XML-Datei nimmt höchstens 3 Zahlungen auf; weitere 2 "
              "Zahlung(en) wurde(n) nicht übernommen und als fehlerhaft gezählt.");
    EXPECT_EQ(kMaxPainTransactions, 100001);
}

TEST_F(PainEntryFixture, AmountsOutsideTheSepaRangeAreNotWritten) {
    // Amounts are in cents: the second, 999999999.99, is the largest SEPA amount and must pass,
    // while the first exceeds it and zero is below the minimum of 0.01. None carries an error
    // code, so the writer itself has to reject them.
    std::vector<PaymentRecord> v = {debit("Verein", "DE98ZZZ09999999999", 100000000000000, 1),
                                    debit("Verein", "DE98ZZZ09999999999", 99999999999, 2),
                                    debit("Verein", "DE98ZZZ09999999999", 0, 3)};
    ASSERT_TRUE(run(v));
    EXPECT_EQ(result_.converted, 1);
    EXPECT_EQ(result_.faulty, 2);
    EXPECT_EQ(textAt(message(), "GrpHdr/CtrlSum"), "999999999.99");
    EXPECT_EQ(schemaErrors(xml_, "pain.008.003.02.xsd"), "");
    auto lines = log();
    // Each of the two rejected payments gets its own line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), " 44       ");
}

TEST_F(PainEntryFixture, RegisteredAsTheJobsWriter) {
    JobRoutines jobs;
    RegisterPainWriterEntry(jobs);
    // An unregistered routine would be empty, and calling it below would throw instead of failing
    // cleanly.
    ASSERT_TRUE(static_cast<bool>(jobs.WritePainFromPaymentFile));
    fs::path tmp = dir_ / "xml.tmp";
    writePaymentFile(tmp, {transfer("Verein", 4200, 1)});
    EXPECT_TRUE(
        jobs.WritePainFromPaymentFile(ctx_, pathToAnsi(tmp), pathToAnsi(dir_ / "u.xml"), result_));
    EXPECT_EQ(schemaErrors(dir_ / "u.xml", "pain.001.003.03.xsd"), "");
}
