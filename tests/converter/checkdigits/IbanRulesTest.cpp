// The IBAN rules that go beyond a plain "bank code + account": the length rules of
// the HVB group with their account-range table, the rule flags that decide how a
// short or ambiguous account is taken, the hard-coded rules of single banks and the
// Austrian path. The banks come from the Bundesbank's bank-code file of autumn 2019;
// where that file has no suitable bank, or a rule needs its Sepa.dat records, small
// constructed records are added, kept in the byte layout of BLZ.DAT and Sepa.dat.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "converter/core/BankData.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/CheckDigits.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using namespace iban;
using testing::testData;

// Bank data held as raw records: BLZ.DAT records (132 bytes) by country and bank
// code, Sepa.dat kind-5 buffers in the key orders the installed file gives them.
class FakeBankData : public BankDataSource {
  public:
    void addBank(uint8_t country, const BlzRecord& record) {
        banks_[{country, record.bankCode}] = record.encode();
    }
    void addRule(const IbanRuleEntry& rule) {
        rules_.push_back(IbanRuleBuffer(rule));
        built_ = false;
    }

    bool GetBlzRecord(std::string_view bankCode, BlzRecord& record) override {
        std::string code = TrimText(bankCode);
        if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos)
            return false;
        auto it = banks_.find({CountryMode(), std::stoi(code)});
        if (it == banks_.end())
            return false;
        record = BlzRecord::decode(it->second);
        record.bic = TrimText(record.bic);
        if (record.bic.size() == 8)
            record.bic += "XXX";
        return true;
    }
    bool RulesAvailable() override { return true; }
    const std::vector<IbanRuleEntry>& PatternRules() override { return build().patterns; }
    const std::vector<IbanRuleEntry>& RulesOfBankCode(int32_t bankCode) override {
        return build().perBank[bankCode];
    }
    const std::vector<IbanRuleEntry>& RulesOfRuleNumber(int ruleNumber) override {
        return build().perRule[ruleNumber];
    }
    const std::vector<IbanRuleEntry>& RulesOfMethodCode(std::string_view code) override {
        return build().perMethod[AlignText(code, 2, 'L')];
    }
    const std::vector<IbanRuleEntry>& RulesByBankCode() override { return build().byBank; }

  private:
    struct Lists {
        std::vector<IbanRuleEntry> patterns, byBank;
        std::map<int32_t, std::vector<IbanRuleEntry>> perBank;
        std::map<int, std::vector<IbanRuleEntry>> perRule;
        std::map<std::string, std::vector<IbanRuleEntry>> perMethod;
    };
    // The records of one key in key order (the record number breaks ties).
    std::vector<IbanRuleEntry> ordered(int keyNr) const {
        std::vector<std::tuple<std::string, size_t>> keyed;
        for (size_t i = 0; i < rules_.size(); ++i) {
            std::string k = BankDataFiles::MakeSepaDatKey(rules_[i], keyNr);
            if (!k.empty())
                keyed.emplace_back(k, i);
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<IbanRuleEntry> out;
        for (const auto& [k, i] : keyed)
            out.push_back(BankDataFilesSource::DecodeRule(rules_[i]));
        return out;
    }
    Lists& build() {
        if (built_)
            return lists_;
        lists_ = Lists{};
        lists_.byBank = ordered(1);
        for (const IbanRuleEntry& r : lists_.byBank)
            lists_.perBank[r.bankCode].push_back(r);
        for (const IbanRuleEntry& r : ordered(3))
            if (!r.bankPattern.empty() && r.bankPattern[0] == '?')
                lists_.patterns.push_back(r);
        for (const IbanRuleEntry& r : ordered(4))
            lists_.perRule[r.ruleNumber].push_back(r);
        for (const IbanRuleEntry& r : ordered(2))
            lists_.perMethod[AlignText(r.methodCode, 2, 'L')].push_back(r);
        built_ = true;
        return lists_;
    }

    std::map<std::pair<uint8_t, int32_t>, std::string> banks_;
    std::vector<std::string> rules_;
    bool built_ = false;
    Lists lists_;
};

BlzRecord bank(int32_t code, const char* method, const char* bic, int16_t ibanRule,
               uint8_t deletionMark = 0, int32_t successor = 0, char changeCode = 'U') {
    BlzRecord r;
    r.bankCode = code;
    r.shortName = "Testbank";
    r.place = "Teststadt";
    r.methodCode = method;
    r.methodNumber = static_cast<int16_t>(MethodNumberOfCode(method));
    r.bic = bic;
    r.deletionMark = deletionMark;
    r.successor = successor;
    r.changeCode = changeCode;
    r.ibanRule = ibanRule;
    return r;
}

IbanRuleEntry rangeRecord(const char* method, int32_t bank, int64_t from, int64_t to,
                          uint64_t flags) {
    IbanRuleEntry r;
    r.methodCode = method;
    r.bankCode = bank;
    r.accountFrom = from;
    r.accountTo = to;
    r.flags = flags;
    return r;
}

// A row of expectations; an empty IBAN means none was derived.
struct Expect {
    const char* bank;
    const char* account;
    const char* code;
    const char* iban;
    const char* bankCode = nullptr;  // BankCode, when checked
    const char* bic = nullptr;       // Bic, when checked
    const char* accountUsed = nullptr;
};

class IbanRulesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        entries =
            new std::vector<BlzEntry>(LoadBundesbankFile(testData("bundesbank_blz_2019.txt")));
    }
    static void TearDownTestSuite() { delete entries; }

    void SetUp() override {
        SetCountryMode(0);
        for (const BlzEntry& e : *entries)
            if (e.suffix == 1)
                data.addBank(e.country, e.record);
    }
    void TearDown() override { SetCountryMode(0); }

    TIbanResult derive(const char* bankCode, const char* account,
                       UserReplacementTables* user = nullptr) {
        IbanDeriver deriver(data, user);
        TIbanResult r;
        deriver.DeriveIbanBic(bankCode, account, user != nullptr ? 1 : 0, r);
        return r;
    }

    void expectRows(const std::vector<Expect>& rows) {
        for (const Expect& e : rows) {
            TIbanResult r = derive(e.bank, e.account);
            SCOPED_TRACE(std::string(e.bank) + " / " + e.account);
            EXPECT_EQ(r.ResultCode, e.code) << "flags " << std::hex << r.Flags;
            EXPECT_EQ(r.Iban, e.iban);
            if (e.bankCode != nullptr) {
                EXPECT_EQ(r.BankCode, e.bankCode);
            }
            if (e.bic != nullptr) {
                EXPECT_EQ(r.Bic, e.bic);
            }
            if (e.accountUsed != nullptr) {
                EXPECT_EQ(r.Account, e.accountUsed);
            }
        }
    }

    static std::vector<BlzEntry>* entries;
    FakeBankData data;
};
std::vector<BlzEntry>* IbanRulesTest::entries = nullptr;

// ---- Length rules 31-35 and the account-range table (rule flag 64) ----

TEST_F(IbanRulesTest, LengthRulesLookUpTheAccountRangeTable) {
    // The HVB banks of the published rules 31-35; 54520071 is marked for deletion.
    data.addBank(0, bank(70020270, "09", "HYVEDEMMXXX", 33));
    data.addBank(0, bank(60020290, "09", "HYVEDEMM473", 34));
    data.addBank(0, bank(79020076, "09", "HYVEDEMM455", 35));
    data.addBank(0, bank(70020271, "09", "HYVEDEMMXXX", 33));
    data.addBank(0, bank(54520071, "09", "HYVEDEMM483", 31, 1));
    data.addBank(0, bank(54520194, "09", "HYVEDEMM483", 0));
    data.addBank(0, bank(76220073, "09", "HYVEDEMM419", 32));
    data.addBank(0, bank(71022182, "09", "HYVEDEMM453", 0));
    data.addBank(0, bank(66020286, "09", "HYVEDEMM475", 0));
    // One length record (ten significant digits) per sub-rule.
    for (int16_t sub : {31, 32, 33, 34, 35}) {
        IbanRuleEntry r = rangeRecord("09", 0, 0, 0, kRuleLength);
        r.significantLength = 10;
        r.ruleNumber = sub;
        data.addRule(r);
    }
    // The account-range table: which HVB bank code holds a ten-digit account.
    auto range = [&](int32_t owner, int64_t from, int64_t to, int32_t target) {
        IbanRuleEntry r = rangeRecord("09", owner, from, to, kRuleAccountRange);
        r.targetBankCode = target;
        data.addRule(r);
    };
    range(76220073, 1210100000, 1210199999, 76220073);
    range(71022182, 3200000000, 3200999999, 71022182);
    range(66020286, 1457000000, 1457099999, 66020286);
    range(60020290, 1320800000, 1320899999, 60020290);
    range(54520194, 6790000000, 6790999999, 54520194);
    range(70020270, 2950000000, 2950999999, 70020270);

    expectRows({
        // 33: only for 70020270; a ten-digit account moves to the bank of its range
        {"70020270", "1210100047", "15", "DE70762200731210100047", "76220073", "HYVEDEMM419"},
        // the range names the bank itself: flag 2 only, no "15"
        {"70020270", "2950219435", "00", "DE76700202702950219435", "70020270", "HYVEDEMMXXX"},
        // other lengths are not looked up
        {"70020270", "847321750", "00", "DE36700202700847321750", "70020270"},
        // ten digits outside every range: no IBAN
        {"70020270", "3999999999", "12", ""},
        // 33 at another bank code: no look-up, the length alone excludes
        {"70020271", "1210100047", "12", ""},
        // 34 and 35
        {"60020290", "1457032621", "15", "DE92660202861457032621", "66020286", "HYVEDEMM475"},
        {"79020076", "1320815432", "15", "DE69600202901320815432", "60020290", "HYVEDEMM473"},
        // 32: a bank not marked for deletion
        {"76220073", "3200000012", "15", "DE06710221823200000012", "71022182", "HYVEDEMM453"},
        {"76220073", "5951950", "00", "DE21762200730005951950", "76220073"},
        // 31: a bank marked for deletion; the range rule clears the deletion flag
        {"54520071", "6790149813", "15", "DE77545201946790149813", "54520194", "HYVEDEMM483"},
        // 31: any other length, or a ten-digit account without range, gets no IBAN
        {"54520071", "847321750", "12", ""},
        {"54520071", "6791000000", "12", ""},
    });

    TIbanResult r = derive("54520071", "6790149813");
    EXPECT_EQ(r.Flags & (kBankByAccountRange | kMarkedForDeletion | kBankReplacedByRule),
              kBankByAccountRange | kBankReplacedByRule)
        << std::hex << r.Flags;
    TIbanResult same = derive("70020270", "2950219435");
    EXPECT_NE(same.Flags & kBankByAccountRange, 0u);
    EXPECT_EQ(same.Flags & kBankReplacedByRule, 0u);
}

// ---- Rule flags acting in step 9 ----

// Accounts of method 13 (check digit in position 8 of the ten-digit form; a short
// account is completed by the sub-account "00"), worked out by hand from the
// published method:
constexpr const char* kAmbiguous13 = "10000802";    // valid as given and as 1000080200
constexpr const char* kAmbiguous13Ends00 = "1800";  // valid as given and as 180000
constexpr const char* kCompletes13 = "10000018";    // valid only as 1000001800
constexpr const char* kGivenOnly13 = "10000801";    // valid only as given
// Method 50 (check digit in position 7; completed by "000"):
constexpr const char* kAmbiguous50 = "19003";  // valid as given and as 19003000

TEST_F(IbanRulesTest, PreconditionsOfTheHandWorkedAccounts) {
    AccountChecker checker;
    struct {
        int method;
        const char* account;
        int result;
    } table[] = {{13, kAmbiguous13, kAccountAmbiguous},
                 {13, kAmbiguous13Ends00, kAccountAmbiguous},
                 {13, kCompletes13, kAccountCompleted},
                 {13, kGivenOnly13, kAccountValid},
                 {50, kAmbiguous50, kAccountAmbiguous}};
    for (auto& t : table) {
        std::string a = t.account;
        EXPECT_EQ(checker.CheckAccountNumber(t.method, "", a), t.result) << t.account;
    }
}

TEST_F(IbanRulesTest, RuleFlagsOfTheMethodRecordsDecideShortAccounts) {
    struct Row {
        const char* method;
        uint64_t ruleFlags;  // 0: no method record
        const char* account;
        const char* code;
        const char* accountUsed;  // empty: no IBAN
        uint64_t flagsSet;
        uint64_t flagsClear;
    } rows[] = {
        // without a rule the ambiguous account stays undecided
        {"13", 0, kAmbiguous13, "50", "0010000802", kAmbiguous, kCompletedAccount},
        {"13", 0, kCompletes13, "00", "1000001800", kCompletedAccount, 0},
        // 256: an ambiguous account is taken as given
        {"13", kRuleAmbiguousAsGiven, kAmbiguous13, "00", "0010000802", 0,
         kAmbiguous | kCompletedAccount},
        // 2048: as given, even when only the completed form passed
        {"13", kRuleAsGiven, kCompletes13, "00", "0010000018", 0, kCompletedAccount},
        // 512: an ambiguous account beginning with "00" is completed
        {"13", kRuleAmbiguousComplete00, kAmbiguous13, "00", "1000080200", kCompletedAccount,
         kAmbiguous},
        // 131072: completed (empirical rule) unless it ends with "00"
        {"13", kRuleEmpirical00, kAmbiguous13, "49", "1000080200",
         kEmpiricalCompletion | kCompletedAccount, kAmbiguous},
        {"13", kRuleEmpirical00, kAmbiguous13Ends00, "50", "0000001800", kAmbiguous,
         kEmpiricalCompletion | kCompletedAccount},
        // 524288: as given when it ends with "00"
        {"13", kRuleAmbiguousEnding00, kAmbiguous13Ends00, "51", "0000001800", kAmbiguousAsGiven,
         kAmbiguous | kCompletedAccount},
        {"13", kRuleAmbiguousEnding00, kAmbiguous13, "50", "0010000802", kAmbiguous,
         kAmbiguousAsGiven},
        // 1048576: every ambiguous account as given
        {"13", kRuleAmbiguousTakeGiven, kAmbiguous13, "51", "0010000802", kAmbiguousAsGiven,
         kAmbiguous | kCompletedAccount},
        // 4096: completed with "00" whatever the check said; the completed form must
        // then pass the final check
        {"13", kRuleComplete00, kAmbiguous13, "00", "1000080200", kCompletedAccount, kAmbiguous},
        {"13", kRuleComplete00, kGivenOnly13, "11", "", kInvalidAccount, 0},
        // 1024 and 8192: completed with "000"
        {"50", kRuleAmbiguousComplete000, kAmbiguous50, "00", "0019003000", kCompletedAccount,
         kAmbiguous},
        {"50", kRuleComplete000, kAmbiguous50, "00", "0019003000", kCompletedAccount, kAmbiguous},
        {"50", 0, kAmbiguous50, "50", "0000019003", kAmbiguous, kCompletedAccount},
        // 16384: the account is invalid
        {"13", kRuleInvalid, kAmbiguous13, "11", "", kInvalidAccount, 0},
    };
    // The IBANs of the accounts used (20040099 for method 13, 20050099 for 50).
    const std::map<std::string, std::string> ibanOf = {
        {"0010000802", "DE52200400990010000802"}, {"1000001800", "DE42200400991000001800"},
        {"0010000018", "DE74200400990010000018"}, {"1000080200", "DE73200400991000080200"},
        {"0000001800", "DE87200400990000001800"}, {"0019003000", "DE32200500990019003000"},
        {"0000019003", "DE66200500990000019003"}};
    data.addBank(0, bank(20040099, "13", "COBADEFFXXX", 0));
    data.addBank(0, bank(20050099, "50", "TESTDEFFXXX", 0));
    for (const Row& row : rows) {
        FakeBankData fresh = data;
        if (row.ruleFlags != 0)
            fresh.addRule(rangeRecord(row.method, 0, 1, 99999999, row.ruleFlags));
        IbanDeriver deriver(fresh);
        TIbanResult r;
        const char* bankCode = std::string(row.method) == "13" ? "20040099" : "20050099";
        deriver.DeriveIbanBic(bankCode, row.account, 0, r);
        SCOPED_TRACE(std::string(row.account) + " rule flags " + std::to_string(row.ruleFlags));
        EXPECT_EQ(r.ResultCode, row.code) << std::hex << r.Flags;
        EXPECT_EQ(r.Flags & row.flagsSet, row.flagsSet) << std::hex << r.Flags;
        EXPECT_EQ(r.Flags & row.flagsClear, 0u) << std::hex << r.Flags;
        const std::string used = row.accountUsed;
        if (used.empty()) {
            EXPECT_EQ(r.Iban, "");
        } else {
            EXPECT_EQ(r.Account, used);
            EXPECT_EQ(r.Iban, ibanOf.at(used));
        }
    }
}

TEST_F(IbanRulesTest, MethodRecordsSetLengthLimitsAndYieldToBankRecords) {
    data.addBank(0, bank(20040099, "13", "COBADEFFXXX", 0));
    // A maximum of seven significant digits makes the eight-digit account invalid.
    IbanRuleEntry limit = rangeRecord("13", 0, 1, 99999999, kRuleAmbiguousAsGiven);
    limit.maxLength = 7;
    {
        FakeBankData fresh = data;
        fresh.addRule(limit);
        IbanDeriver deriver(fresh);
        TIbanResult r;
        deriver.DeriveIbanBic("20040099", kAmbiguous13, 0, r);
        EXPECT_EQ(r.ResultCode, "11") << std::hex << r.Flags;
        EXPECT_EQ(r.Iban, "");
    }
    // Once a record of the bank code has collected rule flags (flag 4), the records
    // of the method no longer act: the ambiguous account stays undecided.
    data.addRule(rangeRecord("13", 0, 1, 99999999, kRuleAmbiguousComplete00));
    data.addRule(rangeRecord("13", 20040099, 1, 99999999, kRuleTargetBank));
    TIbanResult r = derive("20040099", kAmbiguous13);
    EXPECT_EQ(r.ResultCode, "50") << std::hex << r.Flags;
    EXPECT_EQ(r.Account, "0010000802");
}

TEST_F(IbanRulesTest, Method13RuleOfTheEssenBankCompletesShortAccounts) {
    // Rule flag 262144 comes from a bank-code record and acts for method 13 and
    // the BIC ESSEDE5F only.
    data.addBank(0, bank(36010099, "13", "ESSEDE5F", 0));
    data.addBank(0, bank(36010098, "13", "OTHRDE5F", 0));
    data.addRule(rangeRecord("13", 36010099, 1, 99999999, kRuleTargetBank | kRuleMethod13Bank));
    data.addRule(rangeRecord("13", 36010098, 1, 99999999, kRuleTargetBank | kRuleMethod13Bank));
    expectRows({
        {"36010099", kAmbiguous13, "00", "DE86360100991000080200", nullptr, "ESSEDE5FXXX",
         "1000080200"},
        {"36010098", kAmbiguous13, "50", "DE30360100980010000802", nullptr, "OTHRDE5FXXX",
         "0010000802"},
    });
}

// ---- Hard-coded rules of single banks ----

TEST_F(IbanRulesTest, Rule5Commerzbank) {
    // Method 13, an eight-digit account that passes only completed: the account
    // as given is used (not completed).
    data.addBank(0, bank(20040099, "13", "COBADEFFXXX", 0));
    TIbanResult r = derive("10040000", kCompletes13);
    EXPECT_EQ(r.ResultCode, "00") << std::hex << r.Flags;
    EXPECT_EQ(r.Account, "0010000018");
    EXPECT_EQ(r.Iban, "DE60100400000010000018");
    EXPECT_EQ(r.Flags & kCompletedAccount, 0u);
    // Without rule 5 the same account is completed.
    EXPECT_EQ(derive("20040099", kCompletes13).Account, "1000001800");

    // A BIC taken from a rule record returns to the bank's own BIC for the bank
    // codes ???411?? (comdirect), and stays for the others.
    IbanRuleEntry bicRule = rangeRecord("13", 20041111, 0, 9999999999LL, kRuleTargetBank);
    bicRule.bic = "COBADEFFXXX";
    data.addRule(bicRule);
    bicRule.bankCode = 10040000;
    data.addRule(bicRule);
    TIbanResult c = derive("20041111", "532013000");
    EXPECT_EQ(c.Bic, "COBADEHDXXX");
    EXPECT_EQ(c.Flags & kBicFromRule, 0u);
    EXPECT_EQ(c.Iban, "DE29200411110532013000");
    TIbanResult o = derive("10040000", "532013000");
    EXPECT_EQ(o.Bic, "COBADEFFXXX");
    EXPECT_NE(o.Flags & kBicFromRule, 0u);
}

TEST_F(IbanRulesTest, Rule9SchopfheimZell) {
    data.addBank(0, bank(68351976, "09", "SOLADES1ZEL", 9));
    expectRows({
        // the published example
        {"68351976", "1116232594", "00", "DE03683515573047232594", "68351557", "SOLADES1SFH",
         "3047232594"},
        // other accounts keep bank code and account
        {"68351976", "16005845", "00", "DE28683519760016005845", "68351976", "SOLADES1ZEL",
         "0016005845"},
    });
}

TEST_F(IbanRulesTest, Rule20NorisbankVariant3GetsNoIban) {
    // Method C7, published examples of the rule: accounts valid only by the third
    // variant get no IBAN; invalid accounts stay invalid.
    expectRows({
        {"76026000", "94012341", "12", ""},
        {"76026000", "5073321010", "12", ""},
        {"76026000", "1234517892", "11", ""},
        {"76026000", "987614325", "11", ""},
    });
}

TEST_F(IbanRulesTest, Rule21NationalBankAccountLengths) {
    expectRows({
        // published examples (6 and 7 digits)
        {"36020030", "305200", "00", "DE81360200300000305200", "36020030", "NBAGDE3EXXX"},
        {"36020030", "9197354", "00", "DE18360200300009197354"},
        // 5 and 8 significant digits are invalid whatever the check says
        {"36020030", "30520", "11", ""},
        {"36020030", "30520000", "11", ""},
    });
}

TEST_F(IbanRulesTest, Rule29SocieteGenerale) {
    expectRows({
        // position 4 is 0: removed, account right-aligned again (published examples)
        {"51210800", "1410123456", "00", "DE35512108000141123456", nullptr, nullptr, "0141123456"},
        {"51210800", "2600123456", "00", "DE02512108000260123456", nullptr, nullptr, "0260123456"},
        // shorter accounts stay
        {"51210800", "123456", "00", "DE04512108000000123456", nullptr, nullptr, "0000123456"},
        // position 4 not 0: unchanged
        {"51210802", "1411123456", "00", "DE43512108021411123456", nullptr, nullptr, "1411123456"},
    });
    TIbanResult r = derive("51210800", "1410123456");
    EXPECT_NE(r.Flags & kCompletedAccount, 0u);
}

TEST_F(IbanRulesTest, Rule42Bundesbank) {
    expectRows({
        // eight digits with 0 in position 4 of the eight
        {"10000000", "12304567", "00", "DE22100000000012304567"},
        // but not 00 in positions 4-5
        {"10000000", "12300567", "12", ""},
        // the two ranges are allowed
        {"10000000", "50462000", "00", "DE08100000000050462000"},
        {"10000000", "50463999", "00", "DE64100000000050463999"},
        {"10000000", "50469500", "00", "DE44100000000050469500"},
        {"10000000", "50464000", "12", ""},
        // other lengths are not allowed
        {"10000000", "1204567", "12", ""},
        {"10000000", "1230456789", "12", ""},
    });
    EXPECT_NE(derive("10000000", "12300567").RuleFlags & kRuleExclude2, 0u);
}

TEST_F(IbanRulesTest, Rule47SantanderShiftsEightDigitAccounts) {
    expectRows({
        {"10033300", "12345678", "00", "DE73100333001234567800", nullptr, "SCFBDE33XXX",
         "1234567800"},
        {"10033300", "1234567", "00", "DE87100333000001234567", nullptr, nullptr, "0001234567"},
        {"10033300", "1234567890", "00", "DE68100333001234567890", nullptr, nullptr, "1234567890"},
    });
    EXPECT_NE(derive("10033300", "12345678").Flags & kCompletedAccount, 0u);
}

TEST_F(IbanRulesTest, Rule49DzBankRotatesAccountsWith9InPosition5) {
    // Published example: 0001991182 becomes 9911820001; the rotated account is not
    // checked again.
    expectRows({
        {"30060010", "1991182", "00", "DE26300600109911820001", "30060010", nullptr, "9911820001"},
    });
    TIbanResult r = derive("30060010", "1991182");
    EXPECT_NE(r.RuleFlags & kRuleReplacement, 0u);
    // The other bank codes of the rule, and other accounts, are left alone.
    data.addBank(0, bank(30060099, "09", "GENODEDDXXX", 49));
    expectRows({
        {"30060099", "1991182", "00", "DE30300600990001991182", nullptr, nullptr, "0001991182"},
    });
}

TEST_F(IbanRulesTest, Rule52OnlyReplacedAccountsGetAnIban) {
    // LBBW: an account of the published table is replaced and moved to 60050101;
    // every other account gets no IBAN.
    data.addBank(0, bank(67220020, "09", "SOLADEST670", 52));
    IbanRuleEntry r =
        rangeRecord("09", 67220020, 5308810004, 5308810004, kRuleTargetBank | kRuleReplacement);
    r.targetBankCode = 60050101;
    r.bic = "SOLADEST600";
    r.replacementAccount = "2662604";
    data.addRule(r);
    expectRows({
        {"67220020", "5308810004", "01", "DE38600501010002662604", "60050101", "SOLADEST600",
         "0002662604"},
        {"67220020", "5308810000", "12", ""},
    });
}

// ---- Austrian path ----

struct AustrianUserTables : UserReplacementTables {
    bool FindUserBic(std::string_view bankCode, std::string& bic) override {
        if (bankCode != "19043")
            return false;
        bic = "USERATWWXXX";
        return true;
    }
    bool FindUserBicByAccount(std::string_view, std::string_view, std::string&) override {
        return false;
    }
    bool FindUserIban(std::string_view bankCode, std::string_view account,
                      std::string& iban) override {
        if (bankCode != "19043" || account != "00234573201")
            return false;
        iban = "at611904300234573201";
        return true;
    }
};

TEST_F(IbanRulesTest, AustrianPath) {
    data.addBank(1, bank(19043, "00", "BKAUATWW", 0));
    SetCountryMode(1);
    TIbanResult r = derive("019043", "234573201");
    EXPECT_EQ(r.BankCodeGiven, "19043");
    EXPECT_EQ(r.BankCode, "19043");
    EXPECT_EQ(r.AccountGiven, "00234573201");
    EXPECT_EQ(r.Account, "00234573201");
    EXPECT_EQ(r.BlzBic, "BKAUATWWXXX");
    EXPECT_EQ(r.Bic, "BKAUATWWXXX");
    EXPECT_EQ(r.Iban, "AT611904300234573201");
    EXPECT_EQ(r.ResultCode, "00");

    // An unknown Austrian bank code still gets its IBAN, without a BIC.
    TIbanResult u = derive("12000", "1");
    EXPECT_EQ(u.Iban, "AT851200000000000001");
    EXPECT_EQ(u.Bic, "");

    // User tables replace BIC and IBAN.
    AustrianUserTables user;
    TIbanResult t = derive("19043", "234573201", &user);
    EXPECT_EQ(t.Bic, "USERATWWXXX");
    EXPECT_EQ(t.Iban, "AT611904300234573201");
    EXPECT_EQ(t.Flags & (kBicFromUser | kIbanFromUser), kBicFromUser | kIbanFromUser);
}

}  // namespace
}  // namespace ymo::converter
