// The converter's mandate store on real store files: mandates resolved by
// customer number across resolutions and runs, the record as it lies on disk,
// the mandate list and the printed forms, and the errors of a store that cannot
// be opened or written.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>

#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/RecordBytes.h"
#include "converter/core/RecordStore.h"
#include "converter/jobs/ControlFile.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/RunContext.h"
#include "tests/converter/konvert/KonvertTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

// Digits five to twelve of this IBAN are the bank code 37040044 that debit() sets, and the
// expected list line, stored record and printed form all repeat it. Change the account, BIC and
// bank code together.
const std::string kIban = "DE89370400440532013000";

// One converter run with a mandate store: the context as the main routine
// prepares it, the store's settings through the real parser.
class MandateRun {
  public:
    // The steps build on each other: the record store and bank data are ready before a mandate is
    // resolved, and the control settings are reset before lines are applied to them. A test that
    // writes to ctx.params() afterwards bypasses the parser and the defaults.
    MandateRun(const fs::path& folder, const std::vector<std::string>& extra = {}) {
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(testing::InstalledBankData::folder()));
        ctx.bank.OpenBlzDat();
        ctx.log.createLog(folder / "Lauf.log");
        ResetControlSettings(ctx.control, todayDayNumber(), 0);
        // DATENBANK names Kunden.db, yet the store appears as the pair Kunden.dat and Kunden.idx
        // in the same folder, which is why the tests open and damage those two names.
        std::vector<std::string> lines = {
            "DATENBANK=" + (folder / "Mandate" / "Kunden.db").string(),
            "CI=DE98ZZZ09999999999",
            "FIRMA-NAME=Schützenverein Musterdorf",
            "FIRMA-STRASSE=Am Schießstand 1",
            "FIRMA-ORT=12345 Musterdorf",
            "FIRMA-ZWECK=die Mitgliedsbeiträge",
        };
        // The extra lines go last so that they replace a setting of the same name above;
        // "DATENBANK=" as an extra line leaves the run without a store.
        lines.insert(lines.end(), extra.begin(), extra.end());
        for (const auto& l : lines)
            ApplyControlLine(ctx.control, ansi(l));
        ApplyDefaults(ctx.control, todayDayNumber());
    }
    // The mandate store works through ctx.store, so it is closed first. Tests that need a finished
    // run followed by another on the same folder end the first by destroying this object.
    ~MandateRun() {
        CloseMandateStore(ctx);
        ExitRecordStore(ctx.store);
    }
    // The result speaks for the store only. The list and forms are requested even when opening
    // failed, which lets a test check that no Mandate.csv appears for an unreadable store.
    bool open() {
        bool ok = OpenMandateStore(ctx);
        CreateMandateFiles(ctx);
        return ok;
    }
    // The debit is both input and output: reference, mandate date, sequence type and refusal text
    // are read back from it after the call. With the default rule a new mandate turns even a debit
    // that came as RCUR into FRST.
    MandateOutcome resolve(MandateDebit& d, FirstDebitRule rule = FirstDebitRule::Always) {
        return ResolveMandate(ctx, d, rule);
    }

    RunContext ctx;
};

// Builds a debit whose reference counts as the client's own, since generated is left unset. The
// debtor name has 28 characters, one more than a mandate keeps, so the expected texts end in
// "Lüdenschei". Customer numbers with umlauts must be passed through ansi() by the caller.
MandateDebit debit(const std::string& customer, const std::string& reference,
                   const std::string& sequence = "RCUR") {
    MandateDebit d;
    d.customerNumber = customer;
    d.reference = reference;
    // This day differs from the pinned clock's 17 April 2025, so a mandate dated with today's date
    // instead of the debit's would fail the comparisons.
    d.mandateDate = DayNumberOf(2025, 3, 1);
    d.sequenceType = sequence;
    d.debtorName = ansi("Erika Mustermann-Lüdenscheid");
    d.iban = kIban;
    d.bic = "COBADEFFXXX";
    d.bankCode = "37040044";
    return d;
}

// What a run has written to one of its files so far: the file under its
// temporary name while the run is open, the file itself once it was closed.
fs::path written(const fs::path& target) {
    // For Mandate.csv the prefix is ".Mandate.csv.tmp-". The first match is returned and directory
    // order is unspecified, so the answer is only definite while a single run has that file open
    // in the folder.
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            return e.path();
    return target;
}

// The forms file split at its line ends; the bytes after the last line end
// come last.
std::vector<std::string> formLines(const fs::path& p) {
    std::string bytes = testing::readBytes(p);
    std::vector<std::string> lines;
    size_t pos = 0;
    // The position moves two bytes past each line end: "a\r\nb\r\n\f" yields "a" and "b" here and
    // leaves "\f" for the push after the loop.
    for (size_t e; (e = bytes.find("\r\n", pos)) != std::string::npos; pos = e + 2)
        lines.push_back(utf8(bytes.substr(pos, e - pos)));
    // The remainder is added even when it is empty, so an empty file gives one empty string and a
    // result is never without elements.
    lines.push_back(utf8(bytes.substr(pos)));
    return lines;
}

// Holds what one test's runs share: a pinned date and a temporary folder with the store in its
// Mandate subfolder. The runs themselves are built in the test bodies, so a test decides how many
// there are and when each one ends.
class MandatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock must be in place before a test body constructs a MandateRun, because that
        // constructor asks for today's day number. The pointer refers to a member of this fixture.
        setCurrentClock(&clock);
        fs::create_directories(dir / "Mandate");
    }
    // The global clock pointer is cleared while the member it points to still exists; otherwise
    // later code could read a destroyed clock.
    void TearDown() override { setCurrentClock(nullptr); }
    std::vector<std::string> list() {
        return readAnsiLines(written(dir / "Mandate" / "Mandate.csv"));
    }
    // The log is read under its final name even while a run is open, unlike the list and forms,
    // which have to be looked up through written().
    std::vector<std::string> log() { return readAnsiLines(dir / "Lauf.log"); }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
};

TEST_F(MandatesTest, ANewCustomerGetsAStoredListedAndPrintedMandate) {
    MandateRun run(dir.path());
    ASSERT_TRUE(run.open());
    EXPECT_EQ(run.ctx.params().mandateStoreOpen, 1);
    EXPECT_TRUE(fs::exists(dir / "Mandate" / "Kunden.dat"));
    EXPECT_TRUE(fs::exists(dir / "Mandate" / "Kunden.idx"));

    // The blanks around the number must disappear, as the list line and the key both show
    // "K-1001". From the reference the blank and the underscore drop out, while the slash stays.
    MandateDebit d = debit(" K-1001 ", "MR 2025/001_a");
    EXPECT_EQ(run.resolve(d), MandateOutcome::Created);
    // The reference keeps only the characters a mandate reference may hold.
    EXPECT_EQ(d.reference, "MR2025/001a");
    EXPECT_EQ(d.mandateDate, DayNumberOf(2025, 3, 1));
    EXPECT_EQ(d.sequenceType, "FRST");
    // The list gives the trimmed number, the name cut to 27 characters and a bank name that the
    // debit itself does not carry.
    EXPECT_EQ(list(),
              std::vector<std::string>{"K-1001;Erika Mustermann-Lüdenschei;" + kIban +
                                       ";COBADEFFXXX;MR2025/001a;01.03.2025;Commerzbank Köln"});

    // On disk, once the run's batch is committed: the fixed header, the rest
    // scrambled; in memory: plain again.
    CommitMandates(run.ctx);
    RecordStore other;
    ASSERT_TRUE(other.start(false, 10));
    std::string name = pathToAnsi(dir / "Mandate" / "Kunden.dat") + ";" +
                       pathToAnsi(dir / "Mandate" / "Kunden.idx");
    // The second argument opens the store read-only, so this check cannot alter what the run still
    // has open.
    auto block = other.open(name, true, false);
    ASSERT_TRUE(block);
    int64_t ref = 0;
    // A key is the byte of its number, here 1, followed by the customer number. The literal works
    // because K is no hex digit; a number starting with A to F or a digit would be swallowed by
    // the \x01 escape and needs a split literal.
    ASSERT_TRUE(block->findKey(1, std::string("\x01K-1001"), ref));
    std::string raw;
    ASSERT_TRUE(block->readRecord(ref, raw));
    ASSERT_EQ(raw.size(), mandate::kMandateRecordLength);
    EXPECT_EQ(getLE<uint32_t>(raw, 0), 0u);
    EXPECT_EQ(getByte(raw, mandate::kMarker), 99);
    EXPECT_EQ(getByte(raw, mandate::kScrambled), 1);
    EXPECT_EQ(raw.find("K-1001"), std::string::npos);
    EXPECT_EQ(raw.find(kIban), std::string::npos);
    // Scrambling is its own inverse: the same call that hides a plain record makes this one
    // readable. Kind and version lie in the scrambled part, so they are checked only after it.
    ScrambleRecord(raw, raw.size());
    EXPECT_EQ(getByte(raw, mandate::kKind), 1);
    EXPECT_EQ(getLE<uint16_t>(raw, mandate::kVersion), 143);
    MandateData m = DecodeMandate(raw);
    EXPECT_EQ(m.customerNumber, "K-1001");
    // This field is read with a limit of ten characters. Longer numbers such as KUNDE-00001-A and
    // KUNDE-00001-B agree in those ten, so it cannot be used to tell customers apart.
    EXPECT_EQ(getShortString(raw, mandate::kCustomer, 10), "K-1001");
    EXPECT_EQ(m.accountHolder, ansi("Erika Mustermann-Lüdenschei"));  // 27 characters
    EXPECT_EQ(m.sequenceCode, 0);                                     // the debit came as RCUR
    EXPECT_EQ(m.reference, "MR2025/001a");
    EXPECT_EQ(m.mandateDate, DayNumberOf(2025, 3, 1));
    EXPECT_EQ(m.bankName, ansi("Commerzbank Köln"));

    std::string stored;
    // FindMandate takes the bare number without the key byte and hands back a record that is
    // already unscrambled, so DecodeMandate can be applied to it directly.
    ASSERT_TRUE(FindMandate(run.ctx, "K-1001", stored));
    EXPECT_EQ(getByte(stored, mandate::kScrambled), 0);
    EXPECT_EQ(DecodeMandate(stored).iban, kIban);
}

TEST_F(MandatesTest, AKnownCustomerKeepsHisMandateInLaterDebitsAndRuns) {
    {
        // The inner scope ends this run before the next one opens the store, so the later debit
        // has to find the mandate on disk and not in this run's memory.
        MandateRun run(dir.path());
        ASSERT_TRUE(run.open());
        MandateDebit first = debit("4711", "MANDAT-4711");
        ASSERT_EQ(run.resolve(first), MandateOutcome::Created);

        // Another reference and date in the debit: the stored ones win.
        MandateDebit again = debit("4711", "ANDERS", "");
        // An older date than the stored one, together with the empty sequence type, shows that
        // both are filled from the mandate: 1 March 2025 and RCUR. A type that is given, such as
        // FNAL below, is kept.
        again.mandateDate = DayNumberOf(2024, 1, 1);
        EXPECT_EQ(run.resolve(again), MandateOutcome::Found);
        EXPECT_EQ(again.reference, "MANDAT-4711");
        EXPECT_EQ(again.mandateDate, DayNumberOf(2025, 3, 1));
        EXPECT_EQ(again.sequenceType, "RCUR");
        MandateDebit last = debit("4711", "", "FNAL");
        EXPECT_EQ(run.resolve(last), MandateOutcome::Found);
        EXPECT_EQ(last.sequenceType, "FNAL");
        EXPECT_EQ(list().size(), 1u);
    }
    // The next run: its list and forms start empty and stay so.
    MandateRun next(dir.path());
    ASSERT_TRUE(next.open());
    MandateDebit later = debit("4711", "");
    EXPECT_EQ(next.resolve(later), MandateOutcome::Found);
    EXPECT_EQ(later.reference, "MANDAT-4711");
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(fs::file_size(written(dir / "Mandate" / "Mandate.txt")), 0u);
}

TEST_F(MandatesTest, CustomerNumbersAreOneAcrossCaseAndUmlautsButNeverCut) {
    MandateRun run(dir.path());
    ASSERT_TRUE(run.open());
    struct Case {
        const char* customer;  // UTF-8
        const char* reference;
        MandateOutcome outcome;
        const char* expected;
    };
    // The order of the rows matters, since a Found row relies on a Created row above it. Case is
    // folded and ü counts as ue, so "Müller", "MUELLER" and "müller" share one key and the
    // reference REF-3.
    const Case cases[] = {
        {"K300", "REF-1", MandateOutcome::Created, "REF-1"},
        {"k300", "REF-2", MandateOutcome::Found, "REF-1"},
        {" k300 ", "", MandateOutcome::Found, "REF-1"},
        {"M\xC3\xBCller", "REF-3", MandateOutcome::Created, "REF-3"},
        {"MUELLER", "REF-4", MandateOutcome::Found, "REF-3"},
        {"m\xC3\xBCller", "", MandateOutcome::Found, "REF-3"},
        // Equal in their first ten characters: still two customers.
        {"KUNDE-00001-A", "REF-5", MandateOutcome::Created, "REF-5"},
        {"KUNDE-00001-B", "REF-6", MandateOutcome::Created, "REF-6"},
        {"kunde-00001-b", "", MandateOutcome::Found, "REF-6"},
    };
    for (const auto& c : cases) {
        MandateDebit d = debit(ansi(c.customer), c.reference);
        EXPECT_EQ(run.resolve(d), c.outcome) << c.customer;
        EXPECT_EQ(d.reference, c.expected) << c.customer;
    }
    auto l = list();
    // Four rows were Created, and only those are listed. A list line shows the number as it first
    // came in, "Müller", and not the folded form used as key.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].rfind("K300;", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("M\xC3\xBCller;", 0), 0u) << l[1];
}

TEST_F(MandatesTest, AGeneratedReferenceBecomesThePrefixAndTheCustomerNumber) {
    MandateRun run(dir.path(), {"MANDAT-ID=SV-"});
    ASSERT_TRUE(run.open());
    MandateDebit d = debit("K 77", "SV-12");
    // The flag makes the incoming "SV-12" a mere placeholder: the mandate gets the MANDAT-ID
    // prefix plus the customer number instead. Without the flag the reference would be taken as
    // the client's own.
    d.generated = true;
    EXPECT_EQ(run.resolve(d), MandateOutcome::Created);
    // Only the characters a mandate reference may hold.
    EXPECT_EQ(d.reference, "SV-K77");
    // A later debit of the customer, generated again, gets the stored one.
    MandateDebit again = debit("k 77", "SV-13");
    again.generated = true;
    EXPECT_EQ(run.resolve(again), MandateOutcome::Found);
    EXPECT_EQ(again.reference, "SV-K77");
    auto l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find(";SV-K77;"), std::string::npos) << l[0];
}

// A reference made from MANDAT-ID and the customer number names one customer
// only: one that is already another customer's, in the store from an earlier
// run or from earlier in this run, is refused with both numbers; so is a number
// longer than the key holds. Every free reference is built as before.
TEST_F(MandatesTest, AGeneratedReferenceOfAnotherCustomerIsRefusedNamingBoth) {
    // With a 20-character number the joined reference would have 40 characters and is cut to 35.
    // The two NR-2025 numbers differ only in their last digit, so both become the same reference.
    // The string must outlive the table, which keeps a pointer into it.
    const std::string longPrefix = "SV-Musterdorf-1234-X";  // 20 characters
    struct Case {
        const char* prefix;
        const char* customer;  // UTF-8
        MandateOutcome outcome;
        const char* reference;  // the debit's, or the refused one in the text
        const char* owner;      // the customer named as the reference's owner
    };
    // That makes 31 characters, one above the limit of 30 that the refusal text names.
    const std::string k31 = std::string(30, 'L') + "1";
    // A refused row with an owner collides with a row created above it: "K 1", "K_1" and "K€1" are
    // separate customers, but losing the forbidden character turns each into SVK1. Likewise ä and
    // ö both vanish and leave the bare prefix. An empty owner marks the number that is too long.
    // The euro literal is split so that its 1 is not read as part of the hex escape.
    const Case cases[] = {
        {"SV", "K1", MandateOutcome::Created, "SVK1", ""},
        {"SV", "K 1", MandateOutcome::Refused, "SVK1", "K1"},
        {"SV", "K_1", MandateOutcome::Refused, "SVK1", "K1"},
        {"SV",
         "K\xE2\x82\xAC"
         "1",
         MandateOutcome::Refused, "SVK1", "K1"},
        {"SV", "k1", MandateOutcome::Found, "SVK1", ""},  // the same customer
        {"SV", "\xC3\xA4", MandateOutcome::Created, "SV", ""},
        {"SV", "\xC3\xB6", MandateOutcome::Refused, "SV", "\xC3\xA4"},
        {longPrefix.c_str(), "NR-2025-000000000001", MandateOutcome::Created,
         "SV-Musterdorf-1234-XNR-2025-0000000", ""},
        {longPrefix.c_str(), "NR-2025-000000000002", MandateOutcome::Refused,
         "SV-Musterdorf-1234-XNR-2025-0000000", "NR-2025-000000000001"},
        {"SV", k31.c_str(), MandateOutcome::Refused, "", ""},
        {"SV", "K2", MandateOutcome::Created, "SVK2", ""},
    };
    // All in one run, and each in a run of its own on the same store.
    for (bool runEach : {false, true}) {
        SCOPED_TRACE(runEach ? "a run each" : "one run");
        fs::remove_all(dir / "Mandate");
        fs::create_directories(dir / "Mandate");
        // Declared inside the loop so that the last run of one pass is closed before the next pass
        // deletes the folder.
        std::unique_ptr<MandateRun> run;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.customer);
            if (!run || runEach) {
                // The old run is ended explicitly first; the assignment alone would construct the
                // new run while the old one still held the store.
                run.reset();
                run = std::make_unique<MandateRun>(dir.path());
                ASSERT_TRUE(run->open());
            }
            // The prefix is set directly because it changes from row to row within one run, after
            // the control lines were applied.
            run->ctx.params().MANDAT_ID = c.prefix;
            // The incoming reference, for example "SV7", appears in no expected value, so a row
            // would fail if it were used instead of the built one.
            MandateDebit d = debit(ansi(c.customer), std::string(c.prefix) + "7");
            d.generated = true;
            ASSERT_EQ(run->resolve(d), c.outcome) << utf8(d.refusal);
            if (c.outcome != MandateOutcome::Refused) {
                EXPECT_EQ(d.reference, c.reference);
                continue;
            }
            const std::string text = utf8(d.refusal);
            EXPECT_NE(text.find("\"" + std::string(c.customer) + "\""), std::string::npos) << text;
            // The two kinds of refusal have different texts: a collision names the reference and
            // its owner, an overlong number names the limit. Both quote the refused customer as it
            // was given.
            if (*c.owner != 0) {
                EXPECT_NE(text.find("Mandatsreferenz \"" + std::string(c.reference) + "\""),
                          std::string::npos)
                    << text;
                EXPECT_NE(
                    text.find("gehört schon der Kundennummer \"" + std::string(c.owner) + "\""),
                    std::string::npos)
                    << text;
            } else {
                EXPECT_NE(text.find("länger als 30 Zeichen"), std::string::npos) << text;
            }
        }
    }
    // The store holds one mandate per reference.
    MandateRun check(dir.path());
    ASSERT_TRUE(check.open());
    for (const char* customer : {"K1", "\xC3\xA4", "NR-2025-000000000001", "K2"}) {
        std::string record;
        EXPECT_TRUE(FindMandate(check.ctx, ansi(customer), record)) << customer;
    }
    // These are the refused customers. A refusal must store nothing, or a later run would find the
    // mandate and send a debit under another customer's reference.
    for (const char* customer : {"K 1", "K_1", "\xC3\xB6", "NR-2025-000000000002"}) {
        std::string record;
        EXPECT_FALSE(FindMandate(check.ctx, ansi(customer), record)) << customer;
    }
}

TEST_F(MandatesTest, AStoreWithKeysAsGivenIsRewrittenOnceAndLosesNothing) {
    // A store as the converter wrote it before: key 1 the customer number as
    // given, "k300" and "K300" two mandates.
    const fs::path stem = dir / "Mandate" / "Kunden";
    const std::string name = pathToAnsi(stem) + ".dat;" + pathToAnsi(stem) + ".idx";
    const std::vector<std::pair<std::string, std::string>> old = {
        {"k300", "ALT-1"}, {"K300", "ALT-2"}, {ansi("Müller"), "ALT-3"}, {"K 9", "ALT-4"}};
    {
        // This block writes the old store by hand and closes it before a run opens the same files.
        RecordStore rs;
        ASSERT_TRUE(rs.start(false, 10));
        ASSERT_TRUE(
            rs.create(name, 128, std::vector<KeyDef>(3, KeyDef{mandate::kKeyLength, true})));
        auto block = rs.open(name, false, false);
        ASSERT_TRUE(block);
        for (const auto& [customer, reference] : old) {
            MandateData m;
            m.customerNumber = customer;
            m.reference = reference;
            m.mandateDate = DayNumberOf(2020, 1, 1);
            std::string rec = EncodeMandate(m);
            // The record must look as the store itself leaves it: marker set, contents scrambled,
            // and then the flag that says so. A reader relies on that flag to know whether to
            // unscramble.
            setByte(rec, mandate::kMarker, mandate::kMarkerValue);
            ScrambleRecord(rec, rec.size());
            setByte(rec, mandate::kScrambled, 1);
            // The number goes in unfolded, which is what makes the store an old one: "k300" and
            // "K300" get two different keys here, where the new form gives both K300.
            const std::string key = "\x01" + customer;
            int64_t ref = 0;
            // Only key 1 receives a value; for the other two key numbers the callback returns an
            // empty string.
            ASSERT_TRUE(block->addRecordWithKeys(
                rec, [&](std::string_view, int nr) { return nr == 1 ? key : std::string(); }, ref));
        }
    }
    // The first pass opens the store with old keys, the second opens what the first left behind.
    // Equal results in both show that the conversion does not disturb a store already converted.
    for (int runNo = 0; runNo < 2; ++runNo) {
        MandateRun run(dir.path());
        ASSERT_TRUE(run.open());
        struct Case {
            const char* customer;
            const char* expected;
        };
        // The older of two mandates that now share a key is the customer's.
        for (const Case& c : {Case{"K300", "ALT-1"}, Case{"k300", "ALT-1"},
                              Case{"MUELLER", "ALT-3"}, Case{"k 9", "ALT-4"}}) {
            // "NEU" would appear as the reference if the lookup missed the old record and created
            // a mandate. ALT-1 wins over ALT-2 because it was added first.
            MandateDebit d = debit(c.customer, "NEU");
            EXPECT_EQ(run.resolve(d), MandateOutcome::Found) << c.customer;
            EXPECT_EQ(d.reference, c.expected) << c.customer;
        }
    }
    // Every record is still there, under the key of the new form.
    RecordStore rs;
    ASSERT_TRUE(rs.start(false, 10));
    auto block = rs.open(name, true, false);
    ASSERT_TRUE(block);
    // A multiset keeps both K300 entries apart; a plain set would hide the loss of one of the two
    // records.
    std::multiset<std::string> keys;
    std::string key(1, '\x01');
    int64_t ref = 0;
    // The bare key byte sorts before every key 1 with a number behind it, so the search lands on
    // the first entry. Each step then overwrites key and ref with the next one.
    for (bool ok = block->searchKey(1, key, ref); ok; ok = block->nextKey(1, key, ref))
        keys.insert(key);
    EXPECT_EQ(keys, (std::multiset<std::string>{"\x01K300", "\x01K300", "\x01MUELLER", "\x01K 9"}));
}

TEST_F(MandatesTest, ANewCustomerWithoutReferenceGetsNoInventedMandate) {
    MandateRun run(dir.path(), {"MANDAT-ID=Auto"});
    ASSERT_TRUE(run.open());
    MandateDebit d = debit("K-9", "  ");
    // MANDAT-ID is set, but the debit is not marked as generated, so no reference is built from
    // the prefix. The blanks leave nothing usable, and the debit keeps them unchanged.
    EXPECT_EQ(run.resolve(d), MandateOutcome::NoReference);
    EXPECT_EQ(d.reference, "  ");
    EXPECT_TRUE(list().empty());
    // Nothing was stored: the customer is still new when a reference comes.
    d = debit("K-9", "//");
    // A slash is an allowed character, so two of them already count as a reference. Created
    // instead of Found proves that the attempt before stored nothing.
    EXPECT_EQ(run.resolve(d), MandateOutcome::Created);
    EXPECT_EQ(d.reference, "//");
}

TEST_F(MandatesTest, JobDtaMakesANewMandateFirstOnlyWithoutSequenceType) {
    MandateRun run(dir.path());
    ASSERT_TRUE(run.open());
    MandateDebit oneOff = debit("A1", "R1", "OOFF");
    EXPECT_EQ(run.resolve(oneOff, FirstDebitRule::WhenEmpty), MandateOutcome::Created);
    // Under WhenEmpty a given type survives even for a new mandate; under the default rule it
    // would have become FRST.
    EXPECT_EQ(oneOff.sequenceType, "OOFF");
    std::string stored;
    ASSERT_TRUE(FindMandate(run.ctx, "A1", stored));
    // The record holds the type the debit came with as a code: 2 for OOFF here, 0 for RCUR in the
    // first test.
    EXPECT_EQ(DecodeMandate(stored).sequenceCode, 2);
    MandateDebit none = debit("A2", "R2", "");
    EXPECT_EQ(run.resolve(none, FirstDebitRule::WhenEmpty), MandateOutcome::Created);
    EXPECT_EQ(none.sequenceType, "FRST");
}

TEST_F(MandatesTest, AStoreNotOpenedByTheJobIsOpenedWithItsList) {
    MandateRun run(dir.path());
    MandateDebit d = debit("K-5", "R-5");
    // open() is deliberately not called: resolving the first debit has to open the store and
    // create the list and forms by itself.
    EXPECT_EQ(run.resolve(d), MandateOutcome::Created);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_GT(fs::file_size(written(dir / "Mandate" / "Mandate.txt")), 0u);
}

TEST_F(MandatesTest, WithoutStoreOrCustomerNumberNothingHappens) {
    MandateRun run(dir.path(), {"DATENBANK="});
    EXPECT_FALSE(run.open());
    MandateDebit d = debit("K-1", "R");
    EXPECT_EQ(run.resolve(d), MandateOutcome::NotUsed);
    EXPECT_EQ(d.sequenceType, "RCUR");
    EXPECT_EQ(log().size(), 0u);  // not asked for: no error

    MandateRun withStore(dir.path());
    ASSERT_TRUE(withStore.open());
    // Blanks are trimmed from the number, so this debit has no customer even though it has a
    // reference, and it passes by the open store.
    MandateDebit blank = debit("   ", "R");
    EXPECT_EQ(withStore.resolve(blank), MandateOutcome::NotUsed);
}

TEST_F(MandatesTest, AnUnreadableStoreIsLoggedAndTheDebitsGoOutWithoutIt) {
    // Files of that name that are no store stay untouched.
    testing::writeBytes(dir / "Mandate" / "Kunden.dat", "keine Datenbank");
    testing::writeBytes(dir / "Mandate" / "Kunden.idx", "");
    MandateRun run(dir.path());
    std::vector<std::string> boxes;
    // The sink must be set before open(), since that is when the error arises. It stays empty: the
    // failure goes to the log and raises no message.
    run.ctx.log.setMessageSink([&](const std::string& t) { boxes.push_back(t); });
    EXPECT_FALSE(run.open());
    EXPECT_EQ(run.ctx.params().mandateStoreOpen, 0);
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 10), " 25       ");
    EXPECT_NE(lines[0].find("konnte nicht gelesen werden"), std::string::npos) << lines[0];
    EXPECT_TRUE(boxes.empty());
    MandateDebit d = debit("K-1", "R");
    EXPECT_EQ(run.resolve(d), MandateOutcome::NotUsed);
    EXPECT_EQ(d.reference, "R");
    EXPECT_EQ(d.sequenceType, "RCUR");
    EXPECT_FALSE(fs::exists(dir / "Mandate" / "Mandate.csv"));
    EXPECT_EQ(testing::readBytes(dir / "Mandate" / "Kunden.dat"), "keine Datenbank");
    EXPECT_EQ(log().size(), 1u);  // reported once per run
}

TEST_F(MandatesTest, AMandateThatCannotBeStoredIsAnErrorAndNotListed) {
    MandateRun run(dir.path());
    ASSERT_TRUE(run.open());
    // The store breaks under the run (another program, a full disk ...).
    sqlite3* db = nullptr;
    // Kunden.dat is an SQLite database, so a second connection can remove its table behind the
    // run's back. This comes before the first debit is resolved, because a write transaction held
    // by the run would make the DROP fail as busy.
    ASSERT_EQ(sqlite3_open((dir / "Mandate" / "Kunden.dat").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE records", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    MandateDebit d = debit("K-2", "R-2");
    EXPECT_EQ(run.resolve(d), MandateOutcome::Refused);
    EXPECT_EQ(d.sequenceType, "RCUR");
    ASSERT_FALSE(log().empty());
    const std::string text =
        "Das Mandat zur Kundennummer \"K-2\" konnte nicht in der Mandatsdatenbank gespeichert "
        "werden; die Lastschrift wurde nicht umgesetzt.";
    // The log line is the refusal text behind its code, so the log and the debit give the same
    // reason word for word.
    EXPECT_EQ(log().back(), " 26       " + text);
    EXPECT_EQ(d.refusal, text);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(fs::file_size(written(dir / "Mandate" / "Mandate.txt")), 0u);
    // The store's status is what it was before.
    EXPECT_TRUE(run.ctx.store.ok());
}

TEST_F(MandatesTest, TheFormIsPrintedWithMarginAndEndsWithAFormFeed) {
    MandateRun run(dir.path(), {"MANDAT-RAND=3"});
    ASSERT_TRUE(run.open());
    MandateDebit d = debit("K-1001", "MR-1");
    ASSERT_EQ(run.resolve(d), MandateOutcome::Created);
    // The margin of three stands before empty lines too, so a blank line of the form is three
    // spaces and not an empty string. The form feed alone has none.
    const std::string m = "   ";
    const std::string field(30, '_');
    std::vector<std::string> expected = {
        m,
        m,
        m,
        m,
        m,
        m + "M A N D A T   F Ü R   L A S T S C H R I F T",
        m,
        m,
        m + "Schützenverein Musterdorf",
        m + "Am Schießstand 1",
        m + "12345 Musterdorf",
        m,
        m + "Gläubiger-Identifikationsnummer:   DE98ZZZ09999999999",
        m,
        m + "Mandatsreferenz:                   MR-1",
        m,
        m,
        m + "SEPA-Lastschriftmandat",
        m,
        m + "Ich ermächtige Schützenverein Musterdorf die "
            "Mitgliedsbeiträge",
        m + "von meinem Konto mittels Lastschrift einzuziehen. "
            "Zugleich",
        m + "weise ich mein Kreditinstitut an, die von "
            "Schützenverein Musterdorf auf",
        m + "mein Konto gezogenen Lastschriften einzulösen.",
        m,
        m + "Hinweis:",
        m,
        m + "Ich kann innerhalb von acht Wochen, beginnend mit "
            "dem Belastungs-",
        m + "datum, die Erstattung des belasteten Betrags "
            "verlangen. Es gelten",
        m + "dabei die mit meinem Kreditinstitut vereinbarten "
            "Bedingungen.",
        m,
        m,
        m + "Kontoinhaber:       Erika Mustermann-Lüdenschei",
        m,
        m + "Straße/Anschrift:   " + field,
        m,
        m + "PLZ und Ort:        " + field,
        m,
        m + "BIC                 COBADEFFXXX",
        m,
        m + "IBAN                " + kIban,
        m,
        m + "Ort und Datum       12345 Musterdorf, 01.03.2025",
        m + "Unterschrift:       " + field,
        "\f"};
    EXPECT_EQ(formLines(written(dir / "Mandate" / "Mandate.txt")), expected);

    // The next form starts behind the form feed, on a new page.
    MandateDebit second = debit("K-1002", "MR-2");
    ASSERT_EQ(run.resolve(second), MandateOutcome::Created);
    auto lines = formLines(written(dir / "Mandate" / "Mandate.txt"));
    // The form feed has no line end after it, so it joins the first line of the next form. Two
    // forms therefore give one line less than twice the expected count, and the shared line is
    // "\f" plus the margin.
    ASSERT_EQ(lines.size(), 2 * expected.size() - 1);
    EXPECT_EQ(lines[expected.size() - 1], "\f" + m);
    EXPECT_EQ(lines.back(), "\f");
}

TEST_F(MandatesTest, AMarginAboveTwentyCountsAsNone) {
    MandateRun run(dir.path());
    // Set after construction, so the value reaches the printing code without passing the parser or
    // the defaults. The limit tested here is the one applied when the form is made.
    run.ctx.params().MANDAT_RAND = 25;
    ASSERT_TRUE(run.open());
    MandateDebit d = debit("K-1", "R");
    ASSERT_EQ(run.resolve(d), MandateOutcome::Created);
    auto lines = formLines(written(dir / "Mandate" / "Mandate.txt"));
    // Guards the fixed indexes below: the title is the sixth line, after five blank ones.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[5], "M A N D A T   F Ü R   L A S T S C H R I F T");
}

TEST_F(MandatesTest, AddedRecordsCanBeDeletedWithTheirKey) {
    MandateRun run(dir.path());
    ASSERT_TRUE(run.open());
    MandateData data;
    data.customerNumber = "X-1";
    data.reference = "R";
    std::string record = EncodeMandate(data);
    EXPECT_EQ(MandateRecordLength(record), mandate::kMandateRecordLength);
    int64_t ref = 0;
    ASSERT_TRUE(AddMandate(run.ctx, record, ref));
    // AddMandate stores a scrambled record but leaves the caller's unscrambled, which the deletion
    // below depends on: DeleteMandate gets this same record and finds the entry by the number in
    // it.
    EXPECT_EQ(getByte(record, mandate::kScrambled), 0);  // the caller's copy stays plain
    std::string found;
    ASSERT_TRUE(FindMandate(run.ctx, "X-1", found));
    ASSERT_TRUE(DeleteMandate(run.ctx, record));
    EXPECT_FALSE(FindMandate(run.ctx, "X-1", found));

    std::string other;
    // The length follows from the kind a record was initialised with: kind 0 gives 25 bytes and
    // kind 7 gives 15, while a mandate, kind 1, has the full record length checked above.
    InitMandateRecord(0, other);
    EXPECT_EQ(MandateRecordLength(other), 25u);
    InitMandateRecord(7, other);
    EXPECT_EQ(MandateRecordLength(other), 15u);
}

}  // namespace
}  // namespace ymo::converter
