#include "converter/core/BankData.h"

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordBytes.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;
using testing::testData;

std::string sepaBic(std::string_view buffer) {
    return getShortString(buffer, sepa::kBic, 11);
}

// Bank data built from the Bundesbank's file of 2019 and the OeNB list, with a
// SEPA bank list derived from the German BICs and the installed country list.
class BankData2019Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        auto entries = LoadBundesbankFile(testData("bundesbank_blz_2019.txt"));
        auto at = LoadOenbFile(testData("oenb_banken_2019.csv"));
        germanCount = entries.size();
        entries.insert(entries.end(), at.begin(), at.end());
        WriteBlzDat(dir->path(), entries);
        auto banks = SepaBanksFromBlz(entries, 3);
        banks.push_back(SepaBankEntry{"NOREACHXXXX", "Ohne SEPA", "DE", "", "o", 0});
        auto countries =
            LoadSepaCountriesCsv(testing::sourceDir() / "converter/data/SepaLaender.csv");
        countries.push_back(SepaCountryEntry{"US", "Vereinigte Staaten", false});
        WriteSepaDat(dir->path(), banks, countries, {}, 3);
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        SetCountryMode(0);
        ASSERT_TRUE(store.start(false, 100));
        files.setDataFolder(pathToAnsi(dir->path()));
        ASSERT_TRUE(files.OpenBlzDat());
        ASSERT_TRUE(files.OpenSepaDat());
    }
    void TearDown() override { SetCountryMode(0); }

    static TempDir* dir;
    static size_t germanCount;
    RecordStore store;
    BankDataFiles files{store};
};
TempDir* BankData2019Test::dir = nullptr;
size_t BankData2019Test::germanCount = 0;

TEST_F(BankData2019Test, TheWholeFileIsLoaded) {
    EXPECT_EQ(germanCount, 16184u);
}

TEST_F(BankData2019Test, BanksByBankCode) {
    BlzRecord r;
    ASSERT_TRUE(files.GetBlzRecord("37040044", r));
    EXPECT_EQ(r.bankCode, 37040044);
    EXPECT_EQ(utf8(r.shortName), "Commerzbank Köln");
    EXPECT_EQ(utf8(r.place), "Köln");
    EXPECT_EQ(r.bic, "COBADEFFXXX");
    EXPECT_EQ(r.methodCode, "13");
    EXPECT_EQ(r.methodNumber, 13);
    EXPECT_EQ(r.ibanRule, 5);
    EXPECT_EQ(utf8(files.GetBankName("37040044")), "Commerzbank Köln");

    // The further records of the same bank code (its branches) have key suffix 2.
    int64_t ref = 0;
    std::vector<std::string> branches;
    std::string key = BankDataFiles::BlzKey(0, "37040044", 2);
    for (bool ok = files.blzBlock()->findKey(1, key, ref); ok;
         ok = files.blzBlock()->nextKey(1, key, ref) &&
              key == BankDataFiles::BlzKey(0, "37040044", 2)) {
        std::string raw;
        ASSERT_TRUE(files.blzBlock()->readRecord(ref, raw));
        branches.push_back(utf8(BlzRecord::decode(raw).place));
    }
    EXPECT_EQ(branches.size(), 16u);
    EXPECT_EQ(branches.front(), "Bergisch Gladbach");

    // An 11-character BIC stays as it is; a BIC of 8 is completed with XXX.
    ASSERT_TRUE(files.GetBlzRecord("20041155", r));
    EXPECT_EQ(r.bic, "COBADEHD055");
    ASSERT_TRUE(files.GetBlzRecord(" 10000000 ", r));
    EXPECT_EQ(r.bic, "MARKDEF1100");

    // Deleted bank with a successor, deleted bank without one.
    ASSERT_TRUE(files.GetBlzRecord("10060198", r));
    EXPECT_EQ(r.deletionMark, 1);
    EXPECT_EQ(r.successor, 37060193);
    ASSERT_TRUE(files.GetBlzRecord("10010111", r));
    EXPECT_EQ(r.changeCode, 'D');
    EXPECT_EQ(r.successor, 0);

    // Unknown: false, cleared record, no name.
    EXPECT_FALSE(files.GetBlzRecord("12345678", r));
    EXPECT_EQ(r.bankCode, 0);
    EXPECT_EQ(r.bic, "");
    EXPECT_EQ(files.GetBankName("12345678"), "");
    EXPECT_EQ(files.GetBankName("abc"), "");
}

TEST_F(BankData2019Test, TheCountryModeChoosesGermanOrAustrianCodes) {
    BlzRecord r;
    EXPECT_FALSE(files.GetBlzRecord("20111", r));
    SetCountryMode(1);
    ASSERT_TRUE(files.GetBlzRecord("20111", r));
    EXPECT_EQ(r.bic, "GIBAATWWXXX");
    EXPECT_EQ(files.GetBankName("20111").substr(0, 10), "Erste Bank");
    EXPECT_FALSE(files.GetBlzRecord("37040044", r));
    EXPECT_EQ(BankDataFiles::FormatBankCode(20111), "20111");
    SetCountryMode(0);
    EXPECT_EQ(BankDataFiles::FormatBankCode(1234), "    1234");
}

TEST_F(BankData2019Test, SepaBanksByBicOf8And11Characters) {
    struct Case {
        const char* bic;
        bool result;
        const char* foundBic;  // nullptr: not found
    } cases[] = {
        {"COBADEFF", true, "COBADEFFXXX"},    {"COBADEFFXXX", true, "COBADEFFXXX"},
        {"COBADEFF370", true, "COBADEFFXXX"},  // unknown branch: the bank's main BIC
        {"COBADEHD055", true, "COBADEHD055"}, {"ZZZZDEFF", false, nullptr},
        {"NOREACHX", false, "NOREACHXXXX"},
    };
    for (const auto& c : cases) {
        std::string b;
        BankDataFiles::InitSepaDatRecord(1, b);
        setShortString(b, sepa::kBic, 11, c.bic);
        EXPECT_EQ(files.FindSepaBank(b), c.result) << c.bic;
        EXPECT_EQ(getByte(b, sepa::kFoundMark), c.foundBic ? 1 : 0) << c.bic;
        if (c.foundBic) {
            EXPECT_EQ(sepaBic(b), c.foundBic);
            EXPECT_EQ(getShortString(b, sepa::kCountry, 2), "DE");
        }
    }
    std::string b;
    BankDataFiles::InitSepaDatRecord(1, b);
    setShortString(b, sepa::kBic, 11, "NOREACHXXXX");
    files.FindSepaBank(b);
    EXPECT_EQ(utf8(getShortString(b, sepa::kPlace, sepa::kPlaceLen)), "Ort nicht verfügbar");
    EXPECT_EQ(utf8(getShortString(b, sepa::kStreet, sepa::kStreetLen)), "Straße nicht verfügbar");
}

TEST_F(BankData2019Test, SepaCountriesAndDataVersion) {
    EXPECT_EQ(files.SepaDataVersion(), 3);
    SepaCountryTable table;
    files.LoadSepaCountries(table);
    EXPECT_TRUE(BankDataFiles::IsSepaCountry(table, "DE"));
    EXPECT_TRUE(BankDataFiles::IsSepaCountry(table, " CH "));
    EXPECT_FALSE(BankDataFiles::IsSepaCountry(table, "US"));  // listed, not SEPA
    EXPECT_FALSE(BankDataFiles::IsSepaCountry(table, "JP"));  // not listed
}

TEST(BankDataTest, ABankCodeWithOnlyAFurtherRecordHasANameButNoRecord) {
    TempDir dir;
    BlzEntry further;
    further.suffix = 2;
    further.record.bankCode = 50010517;
    further.record.shortName = "Nur Filiale";
    BlzEntry de, at;
    de.record.bankCode = 12345;
    de.record.shortName = "Deutsch";
    at.country = 1;
    at.record.bankCode = 12345;
    at.record.shortName = ansi("Österreichisch");
    WriteBlzDat(dir.path(), {further, de, at});
    RecordStore store;
    store.start(false, 100);
    BankDataFiles files(store);
    files.setDataFolder(pathToAnsi(dir.path()));
    SetCountryMode(0);
    EXPECT_EQ(files.GetBankName("50010517"), "Nur Filiale");
    BlzRecord r;
    EXPECT_FALSE(files.GetBlzRecord("50010517", r));
    EXPECT_EQ(files.GetBankName("12345"), "Deutsch");
    SetCountryMode(1);
    EXPECT_EQ(utf8(files.GetBankName("12345")), "Österreichisch");
    SetCountryMode(0);
    // The look-ups do not change the store's status.
    store.setOk(false);
    files.GetBankName("50010517");
    EXPECT_FALSE(store.ok());
    store.setOk(true);

    // A name kept from a record read first is the name a fresh look-up finds,
    // in either country mode and for every spelling of the bank code.
    for (uint8_t mode : {0, 1}) {
        SetCountryMode(mode);
        for (const char* code : {"12345", "0012345", "50010517", "99999999", ""}) {
            SCOPED_TRACE(std::string(code) + " mode " + std::to_string(mode));
            BankDataFiles recordFirst(store);
            recordFirst.setDataFolder(pathToAnsi(dir.path()));
            recordFirst.GetBlzRecord(code, r);
            EXPECT_EQ(recordFirst.GetBankName(code), files.GetBankName(code));
            EXPECT_EQ(recordFirst.GetBankName(" 12345 "), files.GetBankName("12345"));
        }
    }
    SetCountryMode(0);
}

TEST(BankDataTest, CountryTableKeepsTheFirst80InKeyOrder) {
    TempDir dir;
    std::vector<SepaCountryEntry> countries;
    for (int i = 0; i < 85; ++i) {
        std::string code{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
        countries.push_back({code, "", true});
    }
    WriteSepaDat(dir.path(), {}, countries, {}, 3);
    RecordStore store;
    store.start(false, 100);
    BankDataFiles files(store);
    files.setDataFolder(pathToAnsi(dir.path()));
    SepaCountryTable table;
    files.LoadSepaCountries(table);
    EXPECT_TRUE(BankDataFiles::IsSepaCountry(table, "AA"));
    EXPECT_TRUE(BankDataFiles::IsSepaCountry(table, countries[79].code));
    EXPECT_FALSE(BankDataFiles::IsSepaCountry(table, countries[80].code));
}

TEST(BankDataTest, SepaDataVersionAndMissingFiles) {
    TempDir dir;
    RecordStore store;
    store.start(false, 100);
    BankDataFiles files(store);
    files.setDataFolder(pathToAnsi(dir.path()));
    EXPECT_FALSE(files.OpenBlzDat());
    EXPECT_FALSE(files.OpenSepaDat());
    std::string b;
    BankDataFiles::InitSepaDatRecord(1, b);
    setShortString(b, sepa::kBic, 11, "COBADEFF");
    EXPECT_TRUE(files.FindSepaBank(b));  // without reference data every bank counts
    EXPECT_EQ(getByte(b, sepa::kFoundMark), 0);

    WriteSepaDat(dir.path(), {}, {}, {}, 2);
    EXPECT_EQ(files.SepaDataVersion(), 2);
    files.CloseSepaDat();
    WriteSepaDat(dir.path(), {}, {}, {}, -1);
    EXPECT_EQ(files.SepaDataVersion(), -1);
}

TEST(BankDataTest, IbanRuleRecordsAndTheirKeys) {
    TempDir dir;
    IbanRuleEntry rule;
    rule.methodCode = "09";
    rule.bankCode = 37040044;
    rule.targetBankCode = 37040099;
    rule.bic = "COBADEFFXXX";
    rule.accountFrom = 100;
    rule.accountTo = 99999999999LL;
    rule.flags = 4 | 65536;
    rule.bankPattern = "?3704????";
    rule.accountPattern = "??99";
    rule.replacementAccount = "1234567890123";
    rule.ruleNumber = 5;
    WriteSepaDat(dir.path(), {}, {}, {rule}, 3);
    RecordStore store;
    store.start(false, 100);
    BankDataFiles files(store);
    files.setDataFolder(pathToAnsi(dir.path()));
    ASSERT_TRUE(files.OpenSepaDat());
    FileBlock* block = files.sepaBlock();
    std::string probe;
    BankDataFiles::InitSepaDatRecord(5, probe);
    setLE<int32_t>(probe, sepa::kRuleBankCode, 37040044);
    setShortString(probe, sepa::kRuleMethodCode, 2, "09");
    setShortString(probe, sepa::kRuleBankPattern, 10, "?3704????");
    setLE<int16_t>(probe, sepa::kRuleNumber, 5);
    for (int k = 1; k <= 4; ++k) {
        int64_t ref = 0;
        ASSERT_TRUE(block->findKey(k, BankDataFiles::MakeSepaDatKey(probe, k), ref)) << k;
        std::string rec;
        ASSERT_TRUE(files.ReadSepaDatRecord(rec, ref));
        EXPECT_EQ(getLE<int32_t>(rec, sepa::kRuleTarget), 37040099);
        EXPECT_EQ(getLE<int64_t>(rec, sepa::kRuleTo), 99999999999LL);
        EXPECT_EQ(getLE<uint64_t>(rec, sepa::kRuleFlags), 65540u);
        EXPECT_EQ(getShortString(rec, sepa::kRuleAccountPattern, 10), "??99");
        EXPECT_EQ(getShortString(rec, sepa::kRuleReplacementAccount, 13), "1234567890123");
    }
    // Short patterns, small bank codes and rules 0 and 1 have no key.
    setLE<int32_t>(probe, sepa::kRuleBankCode, 9999999);
    setShortString(probe, sepa::kRuleBankPattern, 10, "?123");
    setLE<int16_t>(probe, sepa::kRuleNumber, 1);
    EXPECT_EQ(BankDataFiles::MakeSepaDatKey(probe, 1), "");
    EXPECT_EQ(BankDataFiles::MakeSepaDatKey(probe, 3), "");
    EXPECT_EQ(BankDataFiles::MakeSepaDatKey(probe, 4), "");
}

TEST(BankDataBuildTest, BundesbankRecordsAndMethodNumbers) {
    EXPECT_EQ(MethodNumberOf("00"), 0);
    EXPECT_EQ(MethodNumberOf("99"), 99);
    EXPECT_EQ(MethodNumberOf("A0"), 100);
    EXPECT_EQ(MethodNumberOf("E1"), 245);
    EXPECT_EQ(MethodNumberOf("E"), -1);
    EXPECT_EQ(MethodNumberOf("a1"), -1);
    BlzEntry e;
    std::string error;
    EXPECT_FALSE(ParseBundesbankLine("37040044", e, error));
    EXPECT_NE(error.find("Länge"), std::string::npos);
    std::string line = testing::readBytes(testData("bundesbank_blz_2019.txt")).substr(0, 174);
    ASSERT_TRUE(ParseBundesbankLine(line, e, error)) << error;
    EXPECT_EQ(e.record.bankCode, 10000000);
    EXPECT_EQ(e.record.ibanRule, 42);  // column "004201": rule 42, version 01
    EXPECT_EQ(e.record.methodCode, "09");
    // The 168-character form has no IBAN rule.
    ASSERT_TRUE(ParseBundesbankLine(line.substr(0, 168), e, error));
    EXPECT_EQ(e.record.ibanRule, 0);
    line[150] = '#';
    EXPECT_FALSE(ParseBundesbankLine(line, e, error));
}

TEST(BankDataBuildTest, TheBuildToolMakesTheInstalledFiles) {
    TempDir dir;
    testing::writeAnsiLines(dir / "banken.csv", {"BIC;Name;Erreichbarkeit;Land;Strasse;Ort",
                                                 "TESTATWWXXX;Testbank;1;AT;Ring 1;Wien"});
    testing::writeAnsiLines(dir / "regeln.csv", {"09;37040044;0;;0;0;1;0;0;0;;;;5"});
    auto result = testing::runProcess(
        testing::buildBinDir() / "ZahllaufDaten",
        {"--ziel", dir.path().string(), "--blz", testData("bundesbank_blz_2019.txt").string(),
         "--sepa-banken", (dir / "banken.csv").string(), "--sepa-banken-aus-blz", "--sepa-laender",
         (testing::sourceDir() / "converter/data/SepaLaender.csv").string(), "--iban-regeln",
         (dir / "regeln.csv").string()},
        dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    RecordStore store;
    store.start(false, 100);
    BankDataFiles files(store);
    files.setDataFolder(pathToAnsi(dir.path()));
    BlzRecord r;
    ASSERT_TRUE(files.GetBlzRecord("37040044", r));
    EXPECT_EQ(r.bic, "COBADEFFXXX");
    EXPECT_EQ(files.SepaDataVersion(), 3);
    std::string b;
    BankDataFiles::InitSepaDatRecord(1, b);
    setShortString(b, sepa::kBic, 11, "TESTATWW");
    EXPECT_TRUE(files.FindSepaBank(b));
    EXPECT_EQ(getByte(b, sepa::kReach), 1);
    EXPECT_EQ(getShortString(b, sepa::kCountry, 2), "AT");
    EXPECT_EQ(getShortString(b, sepa::kPlace, sepa::kPlaceLen), "Wien");

    // A broken line is named with its number; nothing is half written.
    testing::writeAnsiLines(dir / "kaputt.csv", {"TESTATWWXXX;Testbank;1", "XX;kaputt;7"});
    result = testing::runProcess(
        testing::buildBinDir() / "ZahllaufDaten",
        {"--ziel", dir.path().string(), "--sepa-banken", (dir / "kaputt.csv").string()},
        dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.stderrText.find("Zeile 2"), std::string::npos) << result.stderrText;
    EXPECT_EQ(testing::runProcess(testing::buildBinDir() / "ZahllaufDaten", {"--ziel"}, dir.path())
                  .exitCode,
              2);
}

}  // namespace
}  // namespace ymo::converter
