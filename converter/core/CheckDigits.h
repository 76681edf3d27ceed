#pragma once
// Check-digit methods of German account numbers as the Deutsche Bundesbank
// publishes them ("Prüfzifferberechnungsmethoden"), codes 00 to 99 and A0 to E4.
//
// A method number is 0..99 for the codes 00..99 and 100 + 36 * letter index +
// digit for the lettered codes (A0 = 100, B0 = 136, C0 = 172, D0 = 208, E0 = 244);
// the bank-code file stores it in this form.
//
// The account check keeps three small pieces of state between the call and its
// reader (the IBAN derivation reads them right after the call): the flags of the
// last entry call, the flag byte of method C7 and the passed-as-given marker. They
// live in one AccountChecker object instead of globals, so each derivation owns
// its own.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ymo::converter {

// Results of one method.
inline constexpr int kCheckValid = 0;
inline constexpr int kCheckInvalid = -1;
inline constexpr int kCheckNotCheckable = 1;  // the account carries no check digit
inline constexpr int kCheckUnknownMethod = 2;

// Results of the entry.
inline constexpr int kAccountInvalid = -1;
inline constexpr int kAccountValid = 0;
inline constexpr int kAccountCompleted = 3;   // valid only after appending zeros
inline constexpr int kAccountAmbiguous = 50;  // valid as given and completed

// Result flags of the entry.
inline constexpr uint8_t kPassedAsGiven = 1;
inline constexpr uint8_t kPassedCompleted = 2;
inline constexpr uint8_t kPassedC7Variant3 = 4;

// Flag byte of method C7.
inline constexpr uint8_t kC7Variant1AsGiven = 1;
inline constexpr uint8_t kC7Variant1Shifted = 2;
inline constexpr uint8_t kC7Variant3 = 4;

// "A0" -> 100, "07" -> 7; -1 for anything that is no method code.
int MethodNumberOfCode(std::string_view code);
// 100 -> "A0", 7 -> "07"; empty for a number outside the encoding.
std::string MethodCodeOfNumber(int number);

class AccountChecker {
  public:
    // The converter's entry: normalises the account to its ten-digit form
    // (non-digits count as 0), checks it and, for the methods that know
    // sub-accounts (13, 50, 63, 76, C7), tries the short account completed with
    // zeros. Returns -1, 0, 3 or 50; the account comes back ten digits long, in
    // the completed form when the result is 3.
    int CheckAccountNumber(int method, std::string_view bankCode, std::string& account);

    // One method on an account (digits only, right-aligned to ten digits here):
    // 0 valid, -1 invalid, 1 not checkable, 2 method unknown.
    int CheckDigitMethod(int method, std::string_view bankCode, std::string_view account);

    uint8_t resultFlags() const { return resultFlags_; }
    uint8_t c7Flags() const { return c7Flags_; }
    bool passedAsGiven() const { return passedAsGiven_; }

  private:
    int run(int method, const std::array<int, 11>& digits, const std::array<int, 8>& bankCode);

    bool passedAsGiven_ = false;
    uint8_t c7Flags_ = 0;
    uint8_t resultFlags_ = 0;
};

}  // namespace ymo::converter
