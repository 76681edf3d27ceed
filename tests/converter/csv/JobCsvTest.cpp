// Job CSV on the run context, with the installed Lastschrift.ini as the base of
// every control file: the client's 26-field lines and other layouts converted
// against the real bank data, the payment records of "xml.tmp" read back, the
// result and error protocols, the mandate store and the amount reading.

#include <gtest/gtest.h>

#include <algorithm>

#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/RecordBytes.h"
#include "converter/jobs/ControlFile.h"
#include "converter/jobs/JobCsv.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/RunContext.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/konvert/KonvertTestSupport.h"

namespace ymo::converter {
namespace {

using testing::ClientDebit;
using testing::ClientDebitLine;
using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

int day(int y, int m, int d) {
    return DayNumberOf(y, m, d);
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& l) { return l.find(text) != std::string::npos; });
}

class JobCsvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setCurrentClock(&clock);  // Thursday before Easter 2025
        SetCountryMode(0);
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(testing::InstalledBankData::folder()));
        ASSERT_TRUE(ctx.bank.OpenBlzDat());
        ASSERT_TRUE(ctx.bank.OpenSepaDat());
        ctx.log.createLog(dir / "Lauf.log");
        ctx.prog.tempFolder = IncludeBackslash(pathToAnsi(dir.path()));
    }
    void TearDown() override {
        CloseMandateStore(ctx);
        ctx.konvertFile.close();
        ctx.log.closeResultAndError();
        ctx.log.logFile().close();
        setCurrentClock(nullptr);
    }

    // The installed Lastschrift.ini, then the test's own lines, through the real
    // parser; the job on the input lines. Returns the records of "xml.tmp" in
    // the order of the input lines.
    std::vector<PaymentRecord> convert(const std::vector<std::string>& input,
                                       const std::vector<std::string>& control = {}) {
        const int today = todayDayNumber();
        ResetControlSettings(ctx.control, today, 0);
        auto lines = SplitControlLines(
            testing::readBytes(testing::sourceDir() / "converter" / "install" / "Lastschrift.ini"));
        for (const std::string& l : {"Input-File=" + (dir / "Lastschrift1.csv").string(),
                                     "ERGEBNIS-LAST=" + (dir / "ErgebnisLast.txt").string(),
                                     "FEHLER-LAST=" + (dir / "LastschriftFehler.txt").string(),
                                     "ERGEBNIS-UEBW=" + (dir / "ErgebnisLast.txt").string(),
                                     "FEHLER-UEBW=" + (dir / "LastschriftFehler.txt").string()})
            lines.push_back(ansi(l));
        for (const auto& l : control)
            lines.push_back(ansi(l));
        for (const auto& l : lines)
            ApplyControlLine(ctx.control, l);
        ApplyColumnPresets(ctx.control);
        ApplyDefaultJob(ctx.control);
        NormaliseDates(ctx.control, today);
        ApplyDefaults(ctx.control, today);
        testing::writeAnsiLines(dir / "Lastschrift1.csv", input);

        const int direction = ctx.params().LASTSCHRIFT == 1 ? 1 : 0;
        ctx.seqNo = 0;
        ctx.totals.clear();
        EXPECT_TRUE(ctx.log.WriteResultProtocol(kJobCsv, direction));
        EXPECT_TRUE(ctx.log.WriteErrorProtocol(kJobCsv, direction));
        ok = RunCsvConversion(ctx);
        ctx.log.closeResultAndError();
        ctx.konvertFile.close();

        std::vector<PaymentRecord> records;
        PaymentFileReader in;
        if (in.Open(dir / "xml.tmp")) {
            PaymentRecord r;
            while (in.Next(r))
                records.push_back(r);
        }
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return a.SeqNo < b.SeqNo; });
        return records;
    }
    std::vector<std::string> results() { return readAnsiLines(dir / "ErgebnisLast.txt"); }
    std::vector<std::string> errors() { return readAnsiLines(dir / "LastschriftFehler.txt"); }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
    RunContext ctx;
    bool ok = false;
};

TEST_F(JobCsvTest, ClientLinesBecomeDebitsWithTheirMandatesAndLeadTimes) {
    ClientDebit first;
    first.name = "Jörg Müller";
    first.sequence = "FRST";
    first.mandate = "VM-1002";
    first.executionDate = "22042025";  // too early for a first debit
    ClientDebit late;
    late.executionDate = "30042025";  // later than needed: kept
    late.amount = "1234,56";
    ClientDebit early;
    early.iban = testing::kOtherDebtorIban;
    early.bic = "INGDDEFF";  // completed from the SEPA data
    early.executionDate = "22042025";
    auto r = convert({ClientDebitLine(first), ClientDebitLine(late), ClientDebitLine(early)});
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 3u);

    for (const auto& rec : r) {
        EXPECT_EQ(rec.ResultCode, 0) << rec.SeqNo;
        EXPECT_EQ(rec.Kind, kKindDirectDebit);
        EXPECT_EQ(rec.IdPrefix, "CSVBatch");
        EXPECT_EQ(rec.MsgId.rfind("CSVBatch-Msg17042025-", 0), 0u) << rec.MsgId;
        EXPECT_EQ(rec.EndToEndId.rfind("CSVBatch-EtE17042025-", 0), 0u) << rec.EndToEndId;
        // Without EINREICHER the first ordering party submits the file; its
        // name is cut to 35 characters after the umlauts were written out.
        EXPECT_EQ(rec.InitgPtyName, "Schuetzenverein Musterdorf 1850 e.V");
        EXPECT_EQ(rec.OrderingName, "Schuetzenverein Musterdorf 1850 e.V");
        EXPECT_EQ(rec.OrderingIban, testing::kCreditorIban);
        EXPECT_EQ(rec.OrderingBic, "COBADEFFXXX");
        EXPECT_EQ(rec.CreditorId, testing::kCreditorId);
        EXPECT_EQ(rec.RemittanceLine1, "Mitgliedsbeitrag 2025 Rechnung 4711");
        EXPECT_EQ(rec.MandateDate, day(2020, 1, 15));
        EXPECT_EQ(rec.Currency, "EUR");
    }
    EXPECT_EQ(r[0].CounterName, "Joerg Mueller");
    EXPECT_EQ(r[0].CounterIban, testing::kDebtorIban);
    EXPECT_EQ(r[0].CounterBic, "BYLADEM1001");
    EXPECT_EQ(r[0].MandateId, "VM-1002");
    EXPECT_EQ(r[0].SeqTp, "FRST");
    EXPECT_EQ(r[0].Amount, 1250);
    EXPECT_EQ(r[1].Amount, 123456);
    EXPECT_EQ(r[1].SeqTp, "RCUR");
    EXPECT_EQ(r[2].CounterBic, "INGDDEFFXXX");
    EXPECT_NE(r[0].EndToEndId, r[1].EndToEndId);

    // Good Friday and Easter Monday are no TARGET days: a first debit needs six
    // business days (29.04.), a recurring one three (24.04.).
    EXPECT_EQ(DayToDottedDate(r[0].ReqdDate), "29.04.2025");
    EXPECT_EQ(DayToDottedDate(r[1].ReqdDate), "30.04.2025");
    EXPECT_EQ(DayToDottedDate(r[2].ReqdDate), "24.04.2025");

    auto res = results();
    EXPECT_EQ(res[1].substr(0, 41), "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN");
    EXPECT_TRUE(contains(res, "Joerg Mueller")) << res.size();
    EXPECT_TRUE(contains(res, "1.234,56 EUR"));
    EXPECT_TRUE(contains(res, "ANZAHL DATENSÄTZE: 3"));
    EXPECT_TRUE(contains(res, "SUMME DER BETRÄGE: 1.259,56 EUR"));
    EXPECT_TRUE(contains(errors(), "ANZAHL DATENSÄTZE: 0"));
}

TEST_F(JobCsvTest, CollectionDatesKeepTheLeadTimeOfTheirKindOfDebit) {
    struct Case {
        std::vector<std::string> control;
        const char* sequence;
        const char* lineDate;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "FRST", "", "29.04.2025"},
        {{}, "OOFF", "", "24.04.2025"},
        {{"B2B=1"}, "FRST", "", "23.04.2025"},
        {{"AUS-DATUM-LAST=02052025"}, "RCUR", "", "02.05.2025"},
        {{"AUS-DATUM-LAST=02052025"}, "RCUR", "25042025", "25.04.2025"},
        {{"AUTO-DATUM-LAST=5"}, "RCUR", "", "28.04.2025"},
        {{"AUTO-DATUM-LAST=1"}, "RCUR", "", "24.04.2025"},
        {{}, "RCUR", "16042025", "24.04.2025"},  // a past date of the line is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + " " + c.lineDate + " " +
                     (c.control.empty() ? "" : c.control[0]));
        ClientDebit d;
        d.sequence = c.sequence;
        d.executionDate = c.lineDate;
        auto r = convert({ClientDebitLine(d)}, c.control);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ResultCode, 0);
        EXPECT_EQ(DayToDottedDate(r[0].ReqdDate), c.expected);
    }
}

TEST_F(JobCsvTest, FaultyLinesAreRefusedWithTheirCodeAndKeptOutOfTheDocument) {
    struct Case {
        const char* what;
        ClientDebit debit;
        int64_t code;
        const char* text;  // in the error protocol
    };
    auto with = [](auto change) {
        ClientDebit d;
        change(d);
        return d;
    };
    const std::vector<Case> cases = {
        // A reference given without one usable character is no reference.
        {"mandate of signs only", with([](auto& d) { d.mandate = "#*#"; }), -160,
         "Es wurde kein Mandat angegeben"},
        // A valid BIC does not make up for wrong check digits.
        {"wrong check digits", with([](auto& d) { d.iban = testing::kBadDebtorIban; }), -103,
         "Die Empfänger-IBAN ist ungültig (IBAN=DE03120300000000202051)."},
        {"lower-case IBAN", with([](auto& d) { d.iban = "de02120300000000202051"; }), -103,
         "Die Empfänger-IBAN ist ungültig (IBAN=02120300000000202051)."},
        {"zero amount", with([](auto& d) { d.amount = "0,00"; }), -104,
         "Es wurde kein Betrag angegeben."},
        {"no amount", with([](auto& d) { d.amount = ""; }), -104,
         "Es wurde kein Betrag angegeben."},
        {"bank not in the SEPA data", with([](auto& d) { d.bic = "ZZZZDEFFXXX"; }), -105,
         "Die Bank des Empfängers ist über SEPA nicht erreichbar (BLZ=12030000)."},
        {"creditor identifier", with([](auto& d) { d.columns[13] = "DE00ZZZ09999999999"; }), -159,
         "Die angegebene Gläubiger-Identifikation (CI) ist ungültig."},
        {"creditor's IBAN", with([](auto& d) { d.columns[5] = "DE88370400440532013000"; }), -153,
         "Die Auftraggeber-IBAN ist ungültig (IBAN=DE88370400440532013000)."},
        // The ordering party's error wins over the counterparty's.
        {"both parties", with([](auto& d) {
             d.columns[5] = "DE88370400440532013000";
             d.amount = "0";
         }),
         -153, "Die Auftraggeber-IBAN ist ungültig"},
        {"SMNDA on a recurring debit", with([](auto& d) { d.columns[22] = "SMNDA"; }), -117,
         "Die Kennung SMNDA darf nur in Verbindung mit der Sequenz FRST verwendet werden."},
        {"former mandate is the mandate", with([](auto& d) { d.columns[18] = "vm-1001"; }), -119,
         "Das ursprüngliche Mandat darf nicht mit dem aktuellen Mandat identisch sein."},
        {"former creditor identifier", with([](auto& d) { d.columns[20] = "DE00ZZZ1"; }), -173,
         "Die zur Mandatsänderung übergebene ursprüngliche CI ist ungültig."},
        {"former debtor IBAN", with([](auto& d) { d.columns[21] = "DE00123"; }), -116,
         "Die zur Mandatsänderung übergebene ursprüngliche IBAN ist ungültig."},
        // Values a document cannot hold.
        {"amount above the SEPA limit", with([](auto& d) { d.amount = "1000000000,00"; }), -180,
         "Der Betrag ist höher als 999.999.999,99 EUR."},
        {"unknown sequence type", with([](auto& d) { d.sequence = "ABCD"; }), -182,
         "Der Sequenztyp ist ungültig (zulässig: FRST, RCUR, OOFF, FNAL)."},
        {"purpose code", with([](auto& d) { d.columns[25] = "GD!"; }), -184,
         "Der Purpose-Code muss aus vier Buchstaben oder Ziffern bestehen."},
        {"former mandate of signs only", with([](auto& d) { d.columns[18] = "##"; }), -183,
         "Eine Angabe zur Mandatsänderung enthält keine zulässigen Zeichen."},
    };
    std::vector<std::string> input;
    for (const auto& c : cases)
        input.push_back(ClientDebitLine(c.debit));
    ClientDebit good;
    good.name = "Erika Gut";
    input.push_back(ClientDebitLine(good));

    auto r = convert(input);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), cases.size() + 1);
    auto err = errors();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(r[i].ResultCode, cases[i].code);
        EXPECT_TRUE(contains(err, ansi(cases[i].text)) || contains(err, cases[i].text));
    }
    EXPECT_EQ(r[0].MandateId, "");
    EXPECT_EQ(r[1].CounterIban, testing::kBadDebtorIban);  // shown as given, not replaced
    // A line refused for its ordering party still names its debtor and amount.
    EXPECT_EQ(r[7].CounterName, "Max Mustermann");
    EXPECT_EQ(r[7].Amount, 1250);
    EXPECT_EQ(r.back().ResultCode, 0);
    EXPECT_TRUE(contains(err, "ANZAHL DATENSÄTZE: " + std::to_string(cases.size())));
    EXPECT_TRUE(contains(results(), "ANZAHL DATENSÄTZE: 1"));
    EXPECT_FALSE(contains(results(), "Max Mustermann"));
}

// Every amount the job reads is printed in full in the error protocol, also
// the ones it refuses for their size; the totals likewise.
TEST_F(JobCsvTest, TheErrorProtocolPrintsEveryAmountInFull) {
    struct Case {
        const char* amount;
        const char* printed;
    } cases[] = {{"1000000000,00", "1.000.000.000,00 EUR"},
                 {"99999999999,99", "99.999.999.999,99 EUR"},
                 {"999999999999999,99", "999.999.999.999.999,99 EUR"}};
    std::vector<std::string> input;
    for (const Case& c : cases) {
        ClientDebit d;
        d.amount = c.amount;
        input.push_back(ClientDebitLine(d));
    }
    auto r = convert(input);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), std::size(cases));
    const auto err = errors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_TRUE(contains(err, std::string(" ") + c.printed)) << c.printed;
    }
    EXPECT_FALSE(contains(err, "$"));
    EXPECT_TRUE(contains(err, "SUMME DER BETRÄGE: 1.000.100.999.999.999,98 EUR") ||
                contains(err, ansi("SUMME DER BETRÄGE: 1.000.100.999.999.999,98 EUR")));
}

// Lines that repeat an ordering party get its block part worked out once:
// a refused party stays refused on every line, a changed one is worked out
// anew, and each line keeps its own running number.
TEST_F(JobCsvTest, RepeatedOrderingPartiesKeepTheirResultLineByLine) {
    ClientDebit good, badIban, otherName;
    badIban.columns[5] = "DE88370400440532013000";
    otherName.columns[1] = "Schützengilde Nachbarort";
    auto r = convert({ClientDebitLine(badIban), ClientDebitLine(badIban), ClientDebitLine(good),
                      ClientDebitLine(otherName), ClientDebitLine(good), ClientDebitLine(badIban)});
    ASSERT_EQ(r.size(), 6u);
    const int64_t codes[] = {-153, -153, 0, 0, 0, -153};
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].ResultCode, codes[i]);
        EXPECT_EQ(r[i].SeqNo, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(r[3].OrderingName, "Schuetzengilde Nachbarort");
    EXPECT_EQ(r[4].OrderingName, r[2].OrderingName);
    EXPECT_NE(r[4].OrderingName, r[3].OrderingName);
    EXPECT_EQ(r[4].OrderingIban, r[2].OrderingIban);
    EXPECT_EQ(r[5].OrderingIban, "DE88370400440532013000");
}

// Lines of a few ordering parties in turn (first and recurring debits of one
// creditor, more parties than the job remembers at once): each line gets the
// block part and result of its own party.
TEST_F(JobCsvTest, OrderingPartiesInTurnKeepTheirOwnBlockPart) {
    std::vector<ClientDebit> parties(6);
    for (size_t p = 0; p < parties.size(); ++p)
        parties[p].columns[1] = "Verein " + std::to_string(p);
    parties[2].columns[5] = "DE88370400440532013000";  // fails its check
    parties[4].sequence = "FRST";
    const size_t order[] = {0, 1, 0, 1, 2, 3, 4, 5, 0, 5, 4, 3, 2, 1, 0, 2, 2, 4};
    std::vector<std::string> input;
    for (size_t p : order)
        input.push_back(ClientDebitLine(parties[p]));
    auto r = convert(input);
    ASSERT_EQ(r.size(), std::size(order));
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t p = order[i];
        EXPECT_EQ(r[i].OrderingName, "Verein " + std::to_string(p));
        EXPECT_EQ(r[i].ResultCode, p == 2 ? -153 : 0);
        EXPECT_EQ(r[i].OrderingIban, p == 2 ? "DE88370400440532013000" : "DE89370400440532013000");
        EXPECT_EQ(r[i].SeqTp, p == 4 ? "FRST" : "RCUR");
        EXPECT_EQ(r[i].SeqNo, static_cast<int32_t>(i + 1));
    }
}

TEST_F(JobCsvTest, MissingIbanAndBicAreDerivedFromBankCodeAndAccount) {
    ClientDebit derived;
    derived.iban = "";
    derived.bic = "";
    derived.columns[7] = "37040044";
    derived.columns[8] = "532013000";
    ClientDebit unknownBank = derived;
    unknownBank.columns[7] = "12345679";
    ClientDebit successor = derived;  // bank code with a successor: a note, not an error
    successor.columns[7] = "13061088";
    successor.columns[8] = "1156071";
    auto r = convert(
        {ClientDebitLine(derived), ClientDebitLine(unknownBank), ClientDebitLine(successor)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].ResultCode, 0);
    EXPECT_EQ(r[0].CounterIban, "DE89370400440532013000");
    EXPECT_EQ(r[0].CounterBic, "COBADEFFXXX");
    EXPECT_EQ(r[0].CounterAccount, "0532013000");
    EXPECT_EQ(r[1].ResultCode, -105);  // unknown bank: no BIC, no IBAN
    EXPECT_EQ(r[1].CounterIban, "");
    EXPECT_EQ(r[1].CounterBic, "BLZ12345679");  // cut to the 11 places of a BIC
    EXPECT_EQ(r[2].ResultCode, 0);
    EXPECT_EQ(r[2].CounterIban, GermanIban("13061078", "0001156071"));
}

TEST_F(JobCsvTest, DerivedAccountsGoToTheConversionFileTheMainRoutineOpened) {
    ClientDebit derived;
    derived.iban = "";
    derived.bic = "";
    derived.columns[7] = "37040044";
    derived.columns[8] = "532013000";
    ctx.konvertFile.open(dir / "Converted.csv");
    auto r = convert({ClientDebitLine(derived), ClientDebitLine(ClientDebit{})});
    ASSERT_EQ(r.size(), 2u);
    auto lines = readAnsiLines(dir / "Converted.csv");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("DE89370400440532013000"), std::string::npos) << lines[0];
}

TEST_F(JobCsvTest, LayoutTwoIgnoresBankCodeColumnsWhateverTheOrderOfTheLines) {
    // Layout 2: IBAN only. The bank-code column stays unused even when a single
    // key names it before or after the preset.
    std::vector<std::string> f(27);
    f[0] = "Verein";
    f[2] = "12345678";  // would be the ordering bank code under CSVPOS-ABLZ=3
    f[3] = "COBADEFFXXX";
    f[4] = testing::kCreditorIban;
    f[5] = "Max Mustermann";
    f[9] = testing::kDebtorIban;
    f[10] = "5";
    f[12] = testing::kCreditorId;
    f[14] = "M-7";
    f[16] = "K-1";  // customer number: unused in layout 2
    std::string line;
    for (size_t i = 0; i < f.size(); ++i)
        line += (i ? ";" : "") + f[i];
    for (const auto& order : {std::vector<std::string>{"CSVPOS-ABLZ=3", "CSV-STANDARD=2"},
                              std::vector<std::string>{"CSV-STANDARD=2", "CSVPOS-ABLZ=3"}}) {
        auto r = convert({line}, order);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ResultCode, 0);
        EXPECT_EQ(r[0].OrderingBankCode, "");
        // No BIC for the debtor, but VERSION-ID 3 takes IBAN-only debits.
        EXPECT_EQ(r[0].CounterBicMissing, 1);
        EXPECT_EQ(r[0].Amount, 500);
    }
}

TEST_F(JobCsvTest, FieldsAreSplitBySeparatorAndQuoteCharacter) {
    ClientDebit d;
    d.purpose = "\"Beitrag; Halle\"";
    std::string quoted = ClientDebitLine(d);
    std::string tabs = ClientDebitLine(ClientDebit{});
    std::replace(tabs.begin(), tabs.end(), ';', '\t');
    {
        auto r = convert({quoted + ";  "}, {"BEGRENZUNG=\""});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ResultCode, 0);
        EXPECT_EQ(r[0].RemittanceLine1, "Beitrag Halle");
    }
    {
        // Without a quote character the separator splits: the columns shift and
        // the creditor identifier is lost.
        auto r = convert({quoted});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ResultCode, -159);
    }
    {
        auto r = convert({tabs}, {"TRENNZEICHEN=TAB"});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ResultCode, 0);
        EXPECT_EQ(r[0].CounterIban, testing::kDebtorIban);
    }
}

TEST_F(JobCsvTest, MandateStoreGivesNewCustomersAFirstDebitAndKnownOnesTheirMandate) {
    fs::create_directories(dir / "Mandate");
    const std::vector<std::string> control = {
        "DATENBANK=" + (dir / "Mandate" / "Kunden.db").string(),
        "FIRMA-NAME=Schützenverein Musterdorf"};
    ClientDebit created;
    created.columns[17] = "K-100";
    created.mandate = "VM-100";
    ClientDebit again = created;
    again.mandate = "VM-ANDERS";
    again.mandateDate = "01012024";
    ClientDebit unknown;
    unknown.columns[17] = "K-200";
    unknown.mandate = "";
    ClientDebit badIban;
    badIban.columns[17] = "K-300";
    badIban.iban = testing::kBadDebtorIban;

    auto r = convert({ClientDebitLine(created), ClientDebitLine(again), ClientDebitLine(unknown),
                      ClientDebitLine(badIban)},
                     control);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].ResultCode, 0);
    EXPECT_EQ(r[0].SeqTp, "FRST");
    EXPECT_EQ(r[0].MandateId, "VM-100");
    EXPECT_EQ(r[1].ResultCode, 0);
    EXPECT_EQ(r[1].SeqTp, "RCUR");
    EXPECT_EQ(r[1].MandateId, "VM-100");
    EXPECT_EQ(r[1].MandateDate, day(2020, 1, 15));
    // A new customer without reference: the prefix and his number.
    EXPECT_EQ(r[2].ResultCode, 0);
    EXPECT_EQ(r[2].MandateId, "MandatK-200");
    EXPECT_EQ(r[2].SeqTp, "FRST");
    EXPECT_EQ(r[3].ResultCode, -103);
    CloseMandateStore(ctx);
    // Only the mandates that go out were stored.
    auto list = readAnsiLines(dir / "Mandate" / "Mandate.csv");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].rfind("K-100;", 0), 0u) << list[0];
    EXPECT_EQ(list[1].rfind("K-200;", 0), 0u) << list[1];

    // The next run finds the customer: a recurring debit under the stored mandate.
    auto next = convert({ClientDebitLine(again)}, control);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].MandateId, "VM-100");
    EXPECT_EQ(next[0].SeqTp, "RCUR");
    CloseMandateStore(ctx);
    EXPECT_EQ(readAnsiLines(dir / "Mandate" / "Mandate.csv").size(), 0u);
}

TEST_F(JobCsvTest, PaymentPartyFileSuppliesCreditorAndMandateData) {
    ctx.prog.dataFolder = pathToAnsi(dir.path());
    ctx.prog.ZvFilePresent = 1;
    std::string creditor;
    PartyFiles::InitZvRecord(1, creditor);
    setShortString(creditor, zv::kName, 30, "Verein aus der Partnerdatei");
    setShortString(creditor, zv::kCreditorId, 35, testing::kCreditorId);
    setShortString(creditor, zv::kBankCode1, 8, "37040044");
    setShortString(creditor, zv::kAccount1, 11, "0532013000");
    std::string debtor;
    PartyFiles::InitZvRecord(2, debtor);
    setShortString(debtor, zv::kName, 30, "Max Mustermann");
    setShortString(debtor, zv::kBic, 11, "BYLADEM1001");
    setShortString(debtor, zv::kIban, 35, testing::kDebtorIban);
    setShortString(debtor, zv::kMandateId, 35, "VM-ZV-1");
    setLE<int32_t>(debtor, zv::kMandateDate, day(2019, 6, 1));
    int64_t ref = 0;
    ASSERT_TRUE(ctx.parties.StoreZvRecord(creditor, ref));
    ASSERT_TRUE(ctx.parties.StoreZvRecord(debtor, ref));

    ClientDebit d;
    d.mandate = "";
    d.mandateDate = "";
    d.columns[13] = "DE00ZZZ00000000000";  // replaced by the stored identifier
    auto r = convert({ClientDebitLine(d)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ResultCode, 0);
    EXPECT_EQ(r[0].OrderingName, "Verein aus der Partnerdatei");
    EXPECT_EQ(r[0].CreditorId, testing::kCreditorId);
    EXPECT_EQ(r[0].MandateId, "VM-ZV-1");
    EXPECT_EQ(r[0].MandateDate, day(2019, 6, 1));
    ctx.parties.close();
}

TEST_F(JobCsvTest, CreditTransfersNeedNoMandate) {
    ClientDebit t;
    t.mandate = "";
    t.mandateDate = "";
    t.sequence = "";
    auto r = convert({ClientDebitLine(t)}, {"LASTSCHRIFT=0", "UEBW-SICHT=1"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ResultCode, 0);
    EXPECT_EQ(r[0].Kind, kKindCreditTransfer);
    EXPECT_EQ(r[0].IdPrefix, "CSVBatch");
    EXPECT_EQ(DayToDottedDate(r[0].ReqdDate), "01.01.1999");
    EXPECT_EQ(r[0].Amount, 1250);
    EXPECT_EQ(results()[1].find("UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - ÜBERWEISUNGEN -"), 0u);
}

TEST_F(JobCsvTest, InputWithoutLinesGivesNoPaymentsButTotals) {
    auto r = convert({"", "   ", ";;;"});
    // ";;;" is a line: a payment without any value, refused.
    EXPECT_TRUE(ok);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_LT(r[0].ResultCode, 0);

    r = convert({"", "  "});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.empty());
    auto res = results();
    EXPECT_TRUE(contains(res, "ANZAHL DATENSÄTZE: 0"));
    EXPECT_EQ(res.back(), std::string(105, '='));
}

TEST(CsvAmountToCents, ReadsAmountsExactlyWithTheConfiguredSeparators) {
    struct Case {
        const char* text;
        char thousands, decimal;
        int64_t cents;
    };
    const Case cases[] = {
        {"12,5", 'K', ',', 1250},
        {"12", 'K', ',', 1200},
        {"1.234,56", '.', ',', 123456},
        {"1.234.567,89", '.', ',', 123456789},
        {"1,234.56", ',', '.', 123456},
        {"1.234,56", 'K', ',', 0},  // a point that is no decimal character
        {"12.50", 'K', ',', 1250},  // a lone point still reads as decimal point
        {"12.50", 'K', '.', 1250},
        {"EUR 7,10", 'K', ',', 710},
        {"0,125", 'K', ',', 12},  // halves to the even cent
        {"0,135", 'K', ',', 14},
        {"1,005", 'K', ',', 100},  // exact: binary floating point would say 100.49...
        {"1,0051", 'K', ',', 101},
        {"1,015", 'K', ',', 102},
        {"999999999,99", 'K', ',', 99999999999},
        {"-5", 'K', ',', -500},
        {"", 'K', ',', 0},
        {"1 2", 'K', ',', 0},
        {"abc", 'K', ',', 0},
        {"9999999999999999999999", 'K', ',', 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvAmountToCents(c.text, c.thousands, c.decimal), c.cents) << c.text;
}

TEST_F(JobCsvTest, CodesAreUpperCasedAndIdentifiersKeptToTheirCharacterSet) {
    ClientDebit d;
    d.sequence = "frst";
    d.bic = "byladem1001";
    d.columns[25] = "gdds";
    d.columns[18] = "alt ü-1";
    auto records = convert({ClientDebitLine(d)}, {"CSV-STANDARD=1"});
    ASSERT_EQ(records.size(), 1u);
    const PaymentRecord& r = records[0];
    EXPECT_EQ(r.ResultCode, 0) << errors().size();
    EXPECT_EQ(r.SeqTp, "FRST");
    EXPECT_EQ(r.CounterBic, "BYLADEM1001");
    EXPECT_EQ(r.PurposeCode, "GDDS");
    EXPECT_EQ(r.OrgnlMandateId, "altue-1");
}

TEST_F(JobCsvTest, PaymentsBeyondTheDocumentLimitAreListedAsFaulty) {
    ctx.maxPainTransactions = 2;
    std::vector<std::string> input;
    for (int i = 0; i < 4; ++i) {
        ClientDebit d;
        d.mandate = "VM-" + std::to_string(i);
        d.amount = i == 1 ? "0" : "10";  // a faulty line does not take a place
        input.push_back(ClientDebitLine(d));
    }
    auto records = convert(input);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].ResultCode, 0);
    EXPECT_EQ(records[1].ResultCode, -104);
    EXPECT_EQ(records[2].ResultCode, 0);
    EXPECT_EQ(records[3].ResultCode, -181);
    EXPECT_TRUE(contains(errors(), "Die XML-Datei hat die Höchstzahl an Zahlungen erreicht"));
    EXPECT_TRUE(contains(results(), "ANZAHL DATENSÄTZE: 2"));
    EXPECT_TRUE(contains(errors(), "ANZAHL DATENSÄTZE: 2"));
}

}  // namespace
}  // namespace ymo::converter
