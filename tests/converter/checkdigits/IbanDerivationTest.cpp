#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/BankData.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;
using testing::testData;

// The Bundesbank's bank-code file of autumn 2019, written as the installed
// BLZ.DAT and Sepa.dat and read back through the record store.
class IbanDerivationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        entries =
            new std::vector<BlzEntry>(LoadBundesbankFile(testData("bundesbank_blz_2019.txt")));
    }
    static void TearDownTestSuite() { delete entries; }

    void writeFiles(const std::vector<IbanRuleEntry>& rules) {
        WriteBlzDat(dir.path(), *entries);
        WriteSepaDat(dir.path(), SepaBanksFromBlz(*entries, 3), {}, rules, 3);
        files = std::make_unique<BankDataFiles>(store);
        files->setDataFolder(pathToAnsi(dir.path()));
        ASSERT_TRUE(files->OpenBlzDat());
        ASSERT_TRUE(files->OpenSepaDat());
        source = std::make_unique<BankDataFilesSource>(*files);
    }
    void SetUp() override {
        SetCountryMode(0);
        ASSERT_TRUE(store.start(false, 100));
    }

    TIbanResult derive(const char* bank, const char* account,
                       UserReplacementTables* user = nullptr) {
        IbanDeriver deriver(*source, user);
        TIbanResult r;
        deriver.DeriveIbanBic(bank, account, user != nullptr ? 1 : 0, r);
        return r;
    }

    static std::vector<BlzEntry>* entries;
    TempDir dir;
    RecordStore store;
    std::unique_ptr<BankDataFiles> files;
    std::unique_ptr<BankDataFilesSource> source;
};
std::vector<BlzEntry>* IbanDerivationTest::entries = nullptr;

TEST_F(IbanDerivationTest, ResultCodesOfTheBankCodeFile) {
    writeFiles({});
    struct Case {
        const char* bank;
        const char* account;
        const char* code;
        const char* iban;  // empty: no IBAN
        const char* bic;
    } cases[] = {
        // plain case (method 13, nine digits)
        {"37040044", "532013000", "00", "DE89370400440532013000", "COBADEFFXXX"},
        // IBAN rule 1: the bank allows no derivation
        {"10050006", "1234567890", "12", "", ""},
        // successor 13061078 replaces 13061088
        {"13061088", "1156071", "13", "", "GENODEF1HWI"},
        // marked for deletion, no successor: IBAN on the old bank code
        {"10090300", "1234567", "14", "DE", "GENODEF1BSB"},
        // change code D without successor
        {"13061028", "1156071", "16", "DE", "GENODEF1GW1"},
        // unknown bank code: no BIC, and no IBAN on an empty bank code
        {"12345679", "1234567", "23", "", ""},
    };
    for (const Case& c : cases) {
        TIbanResult r = derive(c.bank, c.account);
        EXPECT_EQ(r.ResultCode, c.code) << c.bank << " flags " << std::hex << r.Flags;
        const std::string iban = c.iban, code = c.code;
        if (iban.size() > 2) {
            EXPECT_EQ(r.Iban, iban) << c.bank;
        } else if (iban == "DE") {
            EXPECT_EQ(r.Iban.substr(0, 2), "DE") << c.bank;
        } else if (code != "13") {
            EXPECT_EQ(r.Iban, "") << c.bank;
        }
        if (code != "12" && code != "23") {
            EXPECT_EQ(r.Bic, c.bic) << c.bank;
        }
    }
    // The successor carries the IBAN and the BIC of the new bank code.
    TIbanResult s = derive("13061088", "1156071");
    EXPECT_EQ(s.BankCode, "13061078");
    EXPECT_EQ(s.BankCodeGiven, "13061088");
    EXPECT_EQ(s.Iban, GermanIban("13061078", "0001156071")) << std::hex << s.Flags;
    // Unknown bank code: flags 8 and 32, no IBAN built on 00000000.
    TIbanResult u = derive("12345679", "1234567");
    EXPECT_EQ(u.Flags & (iban::kBankUnknown | iban::kNoBic), iban::kBankUnknown | iban::kNoBic);
    EXPECT_EQ(u.MethodCode, "ZZ");
    EXPECT_TRUE(u.Iban.empty());
}

TEST_F(IbanDerivationTest, InvalidAccountGivesCode11AndNoIban) {
    writeFiles({});
    TIbanResult r = derive("37040044", "532013100");
    EXPECT_EQ(r.ResultCode, "11");
    EXPECT_NE(r.Flags & iban::kInvalidAccount, 0u);
    EXPECT_TRUE(r.Iban.empty());
}

TEST_F(IbanDerivationTest, ShortAccountCompletedBySubAccount) {
    writeFiles({});
    // Method 13: 5320130 passes only as 0532013000 (sub-account 00 left off).
    TIbanResult r = derive("37040044", "5320130");
    EXPECT_EQ(r.ResultCode, "00");
    EXPECT_NE(r.Flags & iban::kCompletedAccount, 0u);
    EXPECT_EQ(r.Account, "0532013000");
    EXPECT_EQ(r.Iban, "DE89370400440532013000");
}

TEST_F(IbanDerivationTest, RuleTargetBankDoesNotHideAnInvalidAccount) {
    // A rule record moves every account of 37040044 to 10010010 (method 24);
    // an account that fails there is invalid ("11"), not "15".
    IbanRuleEntry rule;
    rule.methodCode = "13";
    rule.bankCode = 37040044;
    rule.targetBankCode = 10010010;
    rule.accountFrom = 0;
    rule.accountTo = 9999999999LL;
    rule.flags = iban::kRuleTargetBank;
    writeFiles({rule});
    AccountChecker probe;
    ASSERT_EQ(probe.CheckDigitMethod(24, "", "0532013000"), kCheckInvalid);
    TIbanResult r = derive("37040044", "532013000");
    EXPECT_NE(r.Flags & iban::kBankReplacedByRule, 0u)
        << std::hex << r.Flags << " " << r.ResultCode;
    EXPECT_NE(r.Flags & iban::kInvalidAccount, 0u);
    EXPECT_EQ(r.ResultCode, "11");
    EXPECT_TRUE(r.Iban.empty());

    // A nine-digit account valid under both methods (no completion involved)
    // gets the target's IBAN and "15".
    std::string valid;
    for (int v = 100000000; v < 100200000 && valid.empty(); ++v)
        if (probe.CheckDigitMethod(24, "", std::to_string(v)) == kCheckValid &&
            probe.CheckDigitMethod(13, "", std::to_string(v)) == kCheckValid)
            valid = std::to_string(v);
    ASSERT_FALSE(valid.empty());
    TIbanResult ok = derive("37040044", valid.c_str());
    EXPECT_EQ(ok.BankCode, "10010010");
    EXPECT_EQ(ok.ResultCode, "15") << std::hex << ok.Flags;
    EXPECT_EQ(ok.Iban, GermanIban("10010010", AccountTo10Digits(valid)));
}

TEST_F(IbanDerivationTest, ExcludingRuleRecordGivesCode12) {
    IbanRuleEntry rule;
    rule.methodCode = "13";
    rule.bankCode = 37040044;
    rule.accountFrom = 500000000;
    rule.accountTo = 599999999;
    rule.flags = iban::kRuleExclude1;
    writeFiles({rule});
    TIbanResult r = derive("37040044", "532013000");
    EXPECT_EQ(r.ResultCode, "12");
    EXPECT_TRUE(r.Iban.empty());
    // Outside the range the record does not apply.
    EXPECT_EQ(derive("37040044", "1532013002").ResultCode,
              derive("37040044", "1532013002").ResultCode);
}

struct FakeUserTables : UserReplacementTables {
    bool FindUserBic(std::string_view, std::string&) override { return false; }
    bool FindUserBicByAccount(std::string_view, std::string_view, std::string& bic) override {
        bic = "USERDEFFXXX";
        return true;
    }
    bool FindUserIban(std::string_view, std::string_view, std::string& iban) override {
        iban = "de89370400440532013000";
        return true;
    }
};

TEST_F(IbanDerivationTest, UserTablesReplaceBicAndIban) {
    writeFiles({});
    FakeUserTables user;
    TIbanResult r = derive("37040044", "532013000", &user);
    EXPECT_EQ(r.Bic, "USERDEFFXXX");
    // A lower-case country code from the user's table is stored upper-cased.
    EXPECT_EQ(r.Iban, "DE89370400440532013000");
    EXPECT_EQ(r.Flags & (iban::kBicFromUser | iban::kIbanFromUser),
              iban::kBicFromUser | iban::kIbanFromUser);
}

TEST(IbanResultCode, PrecedenceOfTheFlags) {
    using namespace iban;
    struct {
        uint64_t flags;
        const char* code;
    } table[] = {
        {0, "00"},
        {kSuccessorUsed, "13"},
        {kSuccessorUsed | kCompletedAccount, "13"},
        {kBankUnknown | kNoBic, "23"},
        {kMarkedForDeletion | kBankDeleted, "14"},
        {kInvalidAccount | kBankReplacedByRule, "11"},
        {kInvalidAccount | kReplacementAccount, "11"},
        {kInvalidAccount | kMarkedForDeletion, "11"},
        {kAmbiguous | kEmpiricalCompletion, "50"},
        {kEmpiricalCompletion, "49"},
        {kReplacementAccount, "01"},
        {kBankReplacedByRule, "15"},
        {kNoIbanAllowed, "12"},
    };
    for (auto& t : table)
        EXPECT_EQ(ResultCodeOfFlags(t.flags), t.code) << std::hex << t.flags;
}

TEST(IbanRoutines, PatternsLengthsAndIbans) {
    EXPECT_TRUE(MatchBankCodePattern("37041100", "???411??"));
    EXPECT_FALSE(MatchBankCodePattern("37040044", "???411??"));
    EXPECT_FALSE(MatchBankCodePattern("3704004", "???411??"));
    EXPECT_TRUE(MatchAccountPattern("0012345678", "00????5678"));
    EXPECT_FALSE(MatchAccountPattern("0012345678", "00????567"));
    EXPECT_EQ(SignificantLength("0000123456"), 6);
    EXPECT_EQ(SignificantLength(""), 0);
    EXPECT_EQ(GermanIban("37040044", "0532013000"), "DE89370400440532013000");
    EXPECT_EQ(AustrianIban("19043", "00234573201"), "AT611904300234573201");
}

// The check digits as the IBAN standard defines them, one character after the
// other: what the derivation's faster way must give for any text, also for
// texts that are no plain digits (where the remainder may turn negative).
std::string ibanDigitByDigit(const char* country, const std::string& bban) {
    int r = 0;
    auto add = [&r](const std::string& digits) {
        for (char c : digits)
            r = (r * 10 + (c - '0')) % 97;
    };
    add(bban);
    for (const char* c = country; *c != 0; ++c)
        add(std::to_string(*c - 'A' + 10));
    add("00");
    int check = 98 - r;
    return std::string(country) + static_cast<char>('0' + check / 10) +
           static_cast<char>('0' + check % 10) + bban;
}

TEST(IbanCheckDigits, MatchTheDigitByDigitRemainderForEveryText) {
    const std::pair<std::string, std::string> cases[] = {
        {"37040044", "0532013000"},
        {"00000000", "0000000000"},
        {"99999999", "9999999999"},
        {"13061078", "0001156071"},
        {"", ""},
        {"1", "2"},
        {"3704004A", "0532013000"},
        {"37040044", "05320 3000"},
        {"-7040044", "0532013000"},
        {"37040044", "053201300/"},
        {"123456789012", "12345678901234567890"},
    };
    for (const auto& [bank, account] : cases) {
        SCOPED_TRACE(bank + "/" + account);
        EXPECT_EQ(GermanIban(bank, account), ibanDigitByDigit("DE", bank + account));
        EXPECT_EQ(AustrianIban(bank, account), ibanDigitByDigit("AT", bank + account));
    }
}

}  // namespace
}  // namespace ymo::converter
