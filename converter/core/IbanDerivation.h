#pragma once
// IBAN and BIC of a German bank code and account number, the way the banks'
// published conversion rules require: the bank-code file (BIC, check-digit method,
// IBAN rule, successor, deletion marks), the IBAN rule records of Sepa.dat, the
// rules of single banks that no record can express, the account check and, when
// asked, the user's own replacement tables. Nothing throws: every outcome is a
// flag and a two-digit result code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/BankData.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/CheckDigits.h"
#include "converter/core/ConverterTexts.h"

namespace ymo::converter {

class PartyFiles;

// The shared text routines a KONVERT line passes through, with the same results
// but without a new string per call: a large file runs them millions of times.
namespace konvert {
// TrimTextView.
std::string_view Trimmed(std::string_view s);
// StripToFirstDigit.
std::string_view FirstDigitOn(std::string_view s);
// AccountTo10Digits (width 10) and NumberTo11Digits (width 11) into out.
void DigitsRightAlignedInto(std::string_view s, size_t width, std::string& out);
// SetCountryByBankCode.
void SetCountryOfBankCode(std::string_view bankCode);
// KeepPrintableChars into out.
void KeepPrintableInto(std::string_view s, std::string& out);
// Whether KeepPrintableChars keeps the character.
bool IsKeptChar(unsigned char c);
// KeepPrintableChars as a view: s itself when every character stays, else
// scratch filled by KeepPrintableInto.
std::string_view KeepPrintable(std::string_view s, std::string& scratch);
// NextCsvField in raw mode (separator "T" tab, quote "K" or 0 none).
void NextRawCsvField(char separator, char quote, std::string_view line, size_t& pos,
                     std::string& field);
}  // namespace konvert

// Result flags (TIbanResult::Flags).
namespace iban {
inline constexpr uint64_t kNoIbanAllowed = 0x1;  // code 12
inline constexpr uint64_t kBankByAccountRange = 0x2;
inline constexpr uint64_t kBicFromRule = 0x4;
inline constexpr uint64_t kBankUnknown = 0x8;     // code 10
inline constexpr uint64_t kSuccessorUsed = 0x10;  // code 13
inline constexpr uint64_t kNoBic = 0x20;          // code 23
inline constexpr uint64_t kBankDeleted = 0x40;    // code 16
inline constexpr uint64_t kBicFromUser = 0x80;
inline constexpr uint64_t kInvalidAccount = 0x100;    // code 11
inline constexpr uint64_t kCompletedAccount = 0x200;  // code 00
inline constexpr uint64_t kIbanFromUser = 0x400;
inline constexpr uint64_t kAmbiguous = 0x800;  // code 50
inline constexpr uint64_t kAccountReplaced = 0x1000;
inline constexpr uint64_t kMarkedForDeletion = 0x2000;    // code 14
inline constexpr uint64_t kEmpiricalCompletion = 0x8000;  // code 49
inline constexpr uint64_t kAmbiguousAsGiven = 0x10000;    // code 51
inline constexpr uint64_t kReplacementAccount = 0x20000;  // code 01
inline constexpr uint64_t kBankReplacedByRule = 0x40000;  // code 15

// Rule flags of an IBAN rule record (TIbanResult::RuleFlags).
inline constexpr uint64_t kRuleExclude1 = 0x1, kRuleExclude2 = 0x2, kRuleTargetBank = 0x4,
                          kRuleCollected8 = 0x8, kRuleOtherBankSameMethod = 0x10,
                          kRuleLength = 0x20, kRuleAccountRange = 0x40,
                          kRuleAmbiguousAsGiven = 0x100, kRuleAmbiguousComplete00 = 0x200,
                          kRuleAmbiguousComplete000 = 0x400, kRuleAsGiven = 0x800,
                          kRuleComplete00 = 0x1000, kRuleComplete000 = 0x2000,
                          kRuleInvalid = 0x4000, kRuleNoCompletion = 0x8000,
                          kRuleReplacement = 0x10000, kRuleEmpirical00 = 0x20000,
                          kRuleMethod13Bank = 0x40000, kRuleAmbiguousEnding00 = 0x80000,
                          kRuleAmbiguousTakeGiven = 0x100000;
}  // namespace iban

struct TIbanResult {
    std::string BankCodeGiven;  // at most 8
    std::string BankCode;       // at most 8
    std::string AccountGiven;   // at most 11
    std::string Account;        // at most 11
    std::string BlzBic;         // at most 11
    std::string Bic;            // at most 11
    std::string Iban;           // at most 35; empty when none was derived
    uint64_t Flags = 0;
    uint64_t RuleFlags = 0;
    uint8_t CheckFlags = 0;
    std::string ResultCode;  // two digits
    std::string MethodCode;  // two characters; "ZZ" for an unknown bank code
    int16_t IbanRuleGiven = 0;
    int16_t IbanRule = 0;
};

// The bank data the derivation reads. The installed files are read through
// BankDataFilesSource; tests give their own records.
class BankDataSource {
  public:
    virtual ~BankDataSource() = default;
    // The main record of a bank code (BIC completed to 11 characters); false
    // when the bank code is unknown.
    virtual bool GetBlzRecord(std::string_view bankCode, BlzRecord& record) = 0;
    // The same record without a copy where the source keeps its records: the
    // source's own record or scratch filled by GetBlzRecord; nullptr when the
    // bank code is unknown.
    virtual const BlzRecord* FindBlzRecord(std::string_view bankCode, BlzRecord& scratch) {
        return GetBlzRecord(bankCode, scratch) ? &scratch : nullptr;
    }
    // False when Sepa.dat cannot be opened: every rule-record step is skipped.
    virtual bool RulesAvailable() = 0;
    // The IBAN rule records, each list in the order of its key.
    virtual const std::vector<IbanRuleEntry>& PatternRules() = 0;  // bank-code pattern key
    virtual const std::vector<IbanRuleEntry>& RulesOfBankCode(int32_t bankCode) = 0;
    virtual const std::vector<IbanRuleEntry>& RulesOfRuleNumber(int ruleNumber) = 0;
    virtual const std::vector<IbanRuleEntry>& RulesOfMethodCode(std::string_view code) = 0;
    virtual const std::vector<IbanRuleEntry>& RulesByBankCode() = 0;  // all, bank-code order
};

// The user's replacement tables of the Daten file.
class UserReplacementTables {
  public:
    virtual ~UserReplacementTables() = default;
    virtual bool FindUserBic(std::string_view bankCode, std::string& bic) = 0;
    virtual bool FindUserBicByAccount(std::string_view bankCode, std::string_view account,
                                      std::string& bic) = 0;
    virtual bool FindUserIban(std::string_view bankCode, std::string_view account,
                              std::string& iban) = 0;
};

// BLZ.DAT and Sepa.dat of the installation. The IBAN rule records (a few
// hundred) are read once and kept in their key orders.
class BankDataFilesSource : public BankDataSource {
  public:
    explicit BankDataFilesSource(BankDataFiles& files) : files_(files) {}
    bool GetBlzRecord(std::string_view bankCode, BlzRecord& record) override;
    bool RulesAvailable() override;
    const std::vector<IbanRuleEntry>& PatternRules() override;
    const std::vector<IbanRuleEntry>& RulesOfBankCode(int32_t bankCode) override;
    const std::vector<IbanRuleEntry>& RulesOfRuleNumber(int ruleNumber) override;
    const std::vector<IbanRuleEntry>& RulesOfMethodCode(std::string_view code) override;
    const std::vector<IbanRuleEntry>& RulesByBankCode() override;

    // A kind-5 buffer of Sepa.dat as a rule entry.
    static IbanRuleEntry DecodeRule(const std::string& buffer);

  private:
    bool load();
    BankDataFiles& files_;
    bool loaded_ = false;
    bool available_ = false;
    std::vector<IbanRuleEntry> patterns_, byBank_, none_;
    std::vector<std::pair<int32_t, std::vector<IbanRuleEntry>>> perBank_;
    std::vector<std::pair<int, std::vector<IbanRuleEntry>>> perRule_;
    std::vector<std::pair<std::string, std::vector<IbanRuleEntry>>> perMethod_;
};

// The replacement tables of the user data file.
class PartyFilesUserTables : public UserReplacementTables {
  public:
    explicit PartyFilesUserTables(PartyFiles& files) : files_(files) {}
    bool FindUserBic(std::string_view bankCode, std::string& bic) override;
    bool FindUserBicByAccount(std::string_view bankCode, std::string_view account,
                              std::string& bic) override;
    bool FindUserIban(std::string_view bankCode, std::string_view account,
                      std::string& iban) override;

  private:
    PartyFiles& files_;
};

// "DE", check digits, 8-digit bank code, 10-digit account.
std::string GermanIban(std::string_view bankCode8, std::string_view account10);
// "AT", check digits, 5-digit bank code, 11-digit account.
std::string AustrianIban(std::string_view bankCode5, std::string_view account11);

bool MatchBankCodePattern(std::string_view bankCode, std::string_view pattern);
bool MatchAccountPattern(std::string_view account, std::string_view pattern);
int SignificantLength(std::string_view account);

// The two-digit result code of a flag set. A failure (11, 10, 12, 23, 50) is
// never overwritten by a later informational flag (14, 49, 15, 01).
std::string ResultCodeOfFlags(uint64_t flags);
// The IBAN rules of the bank-code file that the derivation handles itself
// (0 and 1 and the bank-specific rules in applyBankRules); every other rule
// number works only through rule records of Sepa.dat.
bool IbanRuleHasBuiltInHandling(int rule);

class IbanDeriver {
  public:
    explicit IbanDeriver(BankDataSource& bankData, UserReplacementTables* userTables = nullptr)
        : bankData_(bankData), userTables_(userTables) {}

    void DeriveIbanBic(std::string_view bankCode, std::string_view account, uint8_t useUserTables,
                       TIbanResult& result);

    // The account check of the last derivation (its flags stay readable).
    const AccountChecker& checker() const { return checker_; }

  private:
    struct Work;
    void deriveAustria(std::string_view bankCode, std::string_view account, bool useUser,
                       TIbanResult& result);
    bool applyRule(Work& w, const IbanRuleEntry& rule, int mode);
    bool findAccountRangeRule(Work& w);
    void applyBankRules(Work& w);
    int check(int method, std::string_view bankCode, std::string& account);

    BankDataSource& bankData_;
    UserReplacementTables* userTables_;
    AccountChecker checker_;
    // Where a bank-data source without records of its own puts the record it
    // finds; each look-up's record is used before the next look-up.
    BlzRecord scratch_;
};

// The conversion-file line of a derivation: what was given and what it found.
KonvertLineData KonvertLineOf(const TIbanResult& result);

}  // namespace ymo::converter
