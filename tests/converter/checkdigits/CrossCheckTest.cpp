// Our check-digit methods against Debian's independent ktoblzcheck library over
// a large generated set of accounts per method. Every disagreement must fall
// into one of the reviewed differences below, each one a case where the
// Bundesbank's published text decides for our verdict.

#include <gtest/gtest.h>
#include <ktoblzcheck.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "converter/core/CheckDigits.h"

using namespace ymo::converter;

namespace {

constexpr int kAccountsPerMethod = 200000;

int length(const std::string& a) {
    size_t p = a.find_first_not_of('0');
    return p == std::string::npos ? 0 : static_cast<int>(10 - p);
}

// Modulus 11 over positions from..9 (1-based), weights 2, 3, ... maxWeight
// from the right and again from 2: the check digit, remainders 0 and 1 giving 0.
int mod11CheckDigit(const std::string& a, int from, int maxWeight) {
    int sum = 0;
    for (int p = 9, w = 2; p >= from; --p, w = w == maxWeight ? 2 : w + 1)
        sum += (a[static_cast<size_t>(p - 1)] - '0') * w;
    int r = sum % 11;
    return r <= 1 ? 0 : 11 - r;
}

struct KnownDifference {
    // True when the disagreement (ours valid or not) is explained.
    std::function<bool(const std::string& account, bool oursValid)> explains;
    const char* why;
};

const std::map<std::string, KnownDifference>& knownDifferences() {
    static const std::map<std::string, KnownDifference> known = {
        {"13",
         {[](const std::string& a, bool ours) { return !ours && a.compare(0, 2, "00") != 0; },
          "the missing sub-account 00 can only be left off accounts of at most eight digits; "
          "ktoblzcheck also shifts nine- and ten-digit accounts and drops their leading digits"}},
        {"50",
         {[](const std::string& a, bool ours) { return !ours && a.compare(0, 3, "000") != 0; },
          "as 13 with the sub-account 000: ktoblzcheck shifts accounts of more than seven digits"}},
        {"24",
         {[](const std::string& a, bool ours) { return ours && a[0] == '9' && a[3] == '0'; },
          "behind a 9 in position 1 the computation starts at position 4, which the text says "
          "is never 0; such accounts do not exist"}},
        {"54",
         {[](const std::string& a, bool ours) {
              static const int w[] = {2, 3, 4, 5, 6, 7, 2};
              int sum = 0;
              for (int p = 9, i = 0; p >= 3; --p, ++i)
                  sum += (a[p - 1] - '0') * w[i];
              return !ours && sum % 11 <= 1;
          },
          "remainder 0 or 1 gives a two-digit check digit that cannot be used; ktoblzcheck "
          "takes both as check digit 0"}},
        {"63",
         {[](const std::string& a, bool ours) { return ours && a.compare(0, 3, "000") == 0; },
          "an account beginning with 000 may be written with or without its sub-account; the "
          "converter checks both readings (the IBAN derivation decides), ktoblzcheck only the "
          "shifted one"}},
        {"C7",
         {[](const std::string& a, bool ours) { return ours && a.compare(0, 3, "000") == 0; },
          "variant 1 is method 63: the same two readings of short accounts"}},
        {"75",
         {[](const std::string& a, bool ours) {
              int n = length(a);
              return !ours && n != 6 && n != 7 && n != 9;
          },
          "the method knows 6-, 7- and 9-digit accounts only; ktoblzcheck also accepts others"}},
        {"78",
         {[](const std::string& a, bool ours) { return !ours && length(a) < 8; },
          "only 8-digit accounts carry no check digit; ktoblzcheck leaves shorter ones unchecked"}},
        {"81",
         {[](const std::string& a, bool ours) {
              // Customer accounts beyond seven digits, each way exactly as the
              // weighting of positions 4 to 9, computed here on its own, decides.
              return a[2] != '9' && a.compare(0, 3, "000") != 0 &&
                     ours == (mod11CheckDigit(a, 4, 7) == a[9] - '0');
          },
          "the text weighs positions 4 to 9 only (as method 32); ktoblzcheck weighs 1 to 9"}},
        {"83",
         {[](const std::string& a, bool ours) {
              // Ledger accounts only, and each way exactly as the ledger method,
              // computed here on its own, decides.
              return a[2] == '9' && a[3] == '9' && ours == (mod11CheckDigit(a, 3, 8) == a[9] - '0');
          },
          "ledger accounts (99 in positions 3-4) are checked by the ledger method only, a "
          "computed 10 giving check digit 0; ktoblzcheck mixes in the customer methods"}},
        {"90",
         {[](const std::string& a, bool ours) {
              if (ours)
                  return false;
              // A ledger account that method F refuses, computed here on its own.
              if (a[2] == '9')
                  return mod11CheckDigit(a, 3, 8) != a[9] - '0';
              // A customer account that only the ledger method F would accept.
              int sum = 0;
              for (int p = 9, w = 2; p >= 3; --p, ++w)
                  sum += (a[p - 1] - '0') * w;
              int r = sum % 11;
              return (r <= 1 ? 0 : 11 - r) == a[9] - '0';
          },
          "method F is for ledger accounts (9 in position 3) only, and ledger accounts are "
          "checked by F only; ktoblzcheck tries F and the customer methods on every account"}},
        {"B6",
         {[](const std::string& a, bool) { return a.compare(0, 5, "02690") == 0; },
          "only 02691 to 02699 in positions 1-5 go to method 20; ktoblzcheck includes 02690"}},
        {"B1",
         {[](const std::string& a, bool ours) {
              AccountChecker c;
              return ours && c.CheckDigitMethod(0, "", a) == kCheckValid;
          },
          "variant 3 (method 00) of the current text is missing in ktoblzcheck 1.53"}},
        {"E1",
         {[](const std::string& a, bool ours) { return !ours && a[0] != '0'; },
          "the accounts are nine digits long; ten-digit accounts are wrong"}},
    };
    return known;
}

std::vector<std::string> methodCodes() {
    std::vector<std::string> codes;
    for (int i = 0; i < 100; ++i) {
        if (i == 12)
            continue;  // no longer in ktoblzcheck 1.53
        codes.push_back({static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)});
    }
    for (char l = 'A'; l <= 'E'; ++l)
        for (char d = '0'; d <= '9'; ++d)
            if (l != 'E' || d <= '3')
                codes.push_back({l, d});  // E4 is newer than 1.53
    return codes;
}

class CrossCheck : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossCheck, SameVerdictAsKtoblzcheck) {
    const std::string code = GetParam();
    static AccountNumberCheck kt;
    AccountChecker ours;
    const int method = MethodNumberOfCode(code);
    // The ESER methods need a bank code with 5 in position 4 (old savings banks).
    const std::string bank = code == "53" || code == "B6" ? "16052072" : "13051172";
    auto known = knownDifferences().find(code);

    std::mt19937_64 rng(0x5EED0000 + method);
    int unexplained = 0, explained = 0, valid = 0, explainedOursValid = 0;
    std::string sampleValid, sampleInvalid;
    for (int i = 0; i < kAccountsPerMethod; ++i) {
        // Every length from 1 to 10 digits; some with the ledger digits 9 / 99.
        int len = 1 + static_cast<int>(rng() % 10);
        std::string a(10, '0');
        for (int p = 10 - len; p < 10; ++p)
            a[p] = static_cast<char>('0' + rng() % 10);
        if (len >= 8 && rng() % 8 == 0)
            a[2] = '9';
        if (len >= 7 && rng() % 16 == 0)
            a[3] = '9';
        // ktoblzcheck crashes in method 87 when positions 4-9 are all zero.
        if (code == "87" && a.compare(3, 6, "000000") == 0)
            continue;
        bool oursValid = ours.CheckDigitMethod(method, bank, a) >= 0;
        bool ktValid = kt.check(bank, a, code) != AccountNumberCheck::ERROR;
        valid += oursValid;
        if (oursValid == ktValid)
            continue;
        if (known != knownDifferences().end() && known->second.explains(a, oursValid)) {
            ++explained;
            explainedOursValid += oursValid;
            (oursValid ? sampleValid : sampleInvalid) = a;
        } else if (++unexplained <= 10) {
            ADD_FAILURE() << "method " << code << " account " << a << ": ours "
                          << (oursValid ? "valid" : "invalid") << ", ktoblzcheck "
                          << (ktValid ? "valid" : "invalid");
        }
    }
    EXPECT_EQ(unexplained, 0);
    EXPECT_GT(valid, 0) << "no valid account generated";
    if (explained > 0)
        std::printf(
            "method %s: %d known differences, %d of them valid only for us, e.g. %s / %s "
            "(%s)\n",
            code.c_str(), explained, explainedOursValid, sampleValid.c_str(), sampleInvalid.c_str(),
            known->second.why);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, CrossCheck, ::testing::ValuesIn(methodCodes()),
                         [](const auto& info) { return "M" + info.param; });

}  // namespace
