/*
 * Decides whether a German bank account number carries the right check digit under a given method,
 * and rewrites the number as ten digits. CheckAccountNumber turns the text into a digit array, run
 * wraps it with the bank code in a Context, and dispatch picks the rule by method number. The
 * rules are small functions over the same array, built from shared weighting and modulus helpers,
 * and many try several rules in turn until one passes. For sub-account methods the entry may run
 * the rule again on the account moved left, to learn whether trailing digits were left off. That
 * answer comes back through passedAsGiven_, which every run overwrites, so it must be read before
 * the next run.
 */
#include "converter/core/CheckDigits.h"

#include <algorithm>
#include <array>

namespace ymo::converter {

namespace {

// Positions 1..10 of the ten-digit account; index 0 is unused so that the code
// reads like the Bundesbank's tables.
using Digits = std::array<int, 11>;

// CheckAccountNumber separates rejected from accepted results by sign alone, so the values behind
// these names must keep that split.
constexpr int kValid = kCheckValid;
constexpr int kInvalid = kCheckInvalid;
constexpr int kNoCheck = kCheckNotCheckable;

// Numbers the lettered methods above the plain 0 to 99: A0 is 100, B0 is 136, C7 is 100 + 72 + 7 =
// 179. Being constexpr, it can serve as a case label in dispatch. MethodCodeOfNumber undoes it, so
// the two must change together.
constexpr int M(char letter, int digit) {
    return 100 + 36 * (letter - 'A') + digit;
}

// Carries the bank code into a rule and side results out of it, because the return value only says
// valid, invalid or not checkable.
struct Context {
    std::array<int, 8> blz{};  // bank code digits, right-aligned with zeros
    bool marker = false;       // passed unshifted in the first variant
    // Rules only OR bits into this. It starts from the checker's c7Flags_, so the bits of
    // successive runs add up until CheckAccountNumber clears them.
    uint8_t c7 = 0;
};

// Adds tens and units, which is the full cross sum for products up to 99. A digit 9 with weight 2
// gives 18 and counts as 9.
int crossSum(int product) {
    return product / 10 + product % 10;
}

// Sum over positions first..last; w[0] weighs position last, w[1] the one left
// of it, and so on (weights from the right, as the Bundesbank lists them).
int sumR(const Digits& d, int first, int last, const int* w, bool cross) {
    int s = 0;
    // The weights are indexed from the right end of the range, so w needs at least last - first +
    // 1 entries. For positions 4 to 9 that is w[0] to w[5], with w[5] on position 4.
    for (int p = last, i = 0; p >= first; --p, ++i) {
        int v = d[p] * w[i];
        s += cross ? crossSum(v) : v;
    }
    return s;
}

int mod10(int s) {
    // The outer remainder turns 10 into 0: a sum of 37 gives 3, a sum of 30 gives 0.
    return (10 - s % 10) % 10;
}
// Modulus 11 where the remainders 0 and 1 both give check digit 0 (method 06).
int mod11z(int s) {
    int r = s % 11;
    // A sum of 25 leaves 3 and gives 8; a sum of 23 leaves 1, where 11 - 1 = 10 would not be a
    // digit, so 0 is used.
    return r <= 1 ? 0 : 11 - r;
}
// Modulus 11 where remainder 1 makes the account unusable (method 02): -1.
int mod11s(int s) {
    int r = s % 11;
    if (r == 0)
        return 0;
    if (r == 1)
        return -1;
    return 11 - r;
}
// The result is 0 to 6, so a check digit of 7, 8 or 9 can never match under modulus 7.
int mod7(int s) {
    return (7 - s % 7) % 7;
}

int res(bool ok) {
    return ok ? kValid : kInvalid;
}

// sumR reads these tables from the rightmost position, and a sum over positions 1 to 9 uses all
// nine entries. Methods 57 and C1 walk W12 from the left instead, which gives the same weights
// because that table reads the same both ways.
constexpr int W21[] = {2, 1, 2, 1, 2, 1, 2, 1, 2};
constexpr int W12[] = {1, 2, 1, 2, 1, 2, 1, 2, 1};
constexpr int W06[] = {2, 3, 4, 5, 6, 7, 2, 3, 4};
constexpr int W2to10[] = {2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int W02[] = {2, 3, 4, 5, 6, 7, 8, 9, 2};
constexpr int W371[] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
constexpr int W731[] = {7, 3, 1, 7, 3, 1, 7, 3, 1};
constexpr int W137[] = {1, 3, 7, 1, 3, 7, 1, 3, 7};
constexpr int W3971[] = {3, 9, 7, 1, 3, 9, 7, 1, 3};
constexpr int W19[] = {2, 3, 4, 5, 6, 7, 8, 9, 1};
constexpr int W20[] = {2, 3, 4, 5, 6, 7, 8, 9, 3};
constexpr int W2485[] = {2, 4, 8, 5, 10, 9, 7, 3, 6};
constexpr int W55[] = {2, 3, 4, 5, 6, 7, 8, 7, 8};
constexpr int W31[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr int W43[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// ---- Building blocks shared by several methods ----

int m00(const Digits& d) {
    // Account 0000000018 passes: position 9 holds 1, doubled it is 2, and 10 - 2 = 8 matches
    // position 10.
    return res(mod10(sumR(d, 1, 9, W21, true)) == d[10]);
}
// Unlike m00 this adds the whole products, so a 9 with weight 2 adds 18, not 9. The two rules
// therefore accept different accounts even with the same weights.
int plain10(const Digits& d, const int* w) {
    return res(mod10(sumR(d, 1, 9, w, false)) == d[10]);
}
// Modulus 11 with remainders 0 and 1 giving 0, over first..last, check digit at p.
int m11z(const Digits& d, int first, int last, const int* w, int p) {
    return res(mod11z(sumR(d, first, last, w, false)) == d[p]);
}
// Differs from m11z only at remainder 1: here the account is rejected, there check digit 0 passes.
int m11s(const Digits& d, int first, int last, const int* w, int p) {
    int c = mod11s(sumR(d, first, last, w, false));
    return res(c >= 0 && c == d[p]);
}
// The rule of m00 on a chosen range. The check digit at p may stand before position 10, and the
// digits outside the range and p are then not looked at.
int m10cs(const Digits& d, int first, int last, int p) {
    return res(mod10(sumR(d, first, last, W21, true)) == d[p]);
}
// Compares with position 10 whatever the range is, unlike the other range helpers, which take the
// position as an argument.
int m7(const Digits& d, int first, int last, const int* w) {
    return res(mod7(sumR(d, first, last, w, false)) == d[10]);
}

int m02(const Digits& d) {
    return m11s(d, 1, 9, W02, 10);
}
int m03(const Digits& d) {
    return plain10(d, W21);
}
// Same weights as m06; the two part ways only when the remainder is 1.
int m04(const Digits& d) {
    return m11s(d, 1, 9, W06, 10);
}
int m06(const Digits& d) {
    return m11z(d, 1, 9, W06, 10);
}
int m07(const Digits& d) {
    return m11s(d, 1, 9, W2to10, 10);
}
int m10(const Digits& d) {
    return m11z(d, 1, 9, W2to10, 10);
}
int m18(const Digits& d) {
    return plain10(d, W3971);
}
int m19(const Digits& d) {
    return m11z(d, 1, 9, W19, 10);
}
int m20(const Digits& d) {
    return m11z(d, 1, 9, W20, 10);
}
// Positions 1 to 3 are ignored, so any digits there pass. Several combined methods use this as
// their first attempt and m33, one digit shorter, as the next.
int m32(const Digits& d) {
    return m11z(d, 4, 9, W06, 10);
}
int m33(const Digits& d) {
    return m11z(d, 5, 9, W06, 10);
}

int m10h(const Digits& d) {
    // Each digit is replaced through one of four rows, taken in turn from position 9 leftwards,
    // and the replacements are summed. Account 0000000025 passes: the first row turns 2 into 5,
    // and 10 - 5 = 5. Column 0 is zero in each row, so leading zeros add nothing.
    static constexpr int rows[4][10] = {{0, 1, 5, 9, 3, 7, 4, 8, 2, 6},
                                        {0, 1, 7, 6, 9, 8, 3, 2, 5, 4},
                                        {0, 1, 8, 4, 6, 2, 9, 5, 7, 3},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    int s = 0;
    for (int p = 9, i = 0; p >= 1; --p, ++i)
        s += rows[i % 4][d[p]];
    return res(mod10(s) == d[10]);
}

// Moves the account left and fills the right with zeros: 0012345678 moved by 2 becomes 1234567800.
// Digits pushed out on the left are lost, so callers first make sure that they are zeros.
Digits shifted(const Digits& d, int places) {
    Digits r{};
    for (int p = 1; p <= 10 - places; ++p)
        r[p] = d[p + places];
    return r;
}

bool leadingZeros(const Digits& d, int n) {
    for (int p = 1; p <= n; ++p)
        if (d[p] != 0)
            return false;
    return true;
}

// Needs 64 bits, since ten digits can exceed the range of a 32-bit integer.
int64_t valueOf(const Digits& d, int first = 1, int last = 10) {
    int64_t v = 0;
    for (int p = first; p <= last; ++p)
        v = v * 10 + d[p];
    return v;
}

// Length without leading zeros: a first non-zero digit at position 4 gives 11 - 4 = 7. An account
// of zeros has length 0.
int significantLength(const Digits& d) {
    for (int p = 1; p <= 10; ++p)
        if (d[p] != 0)
            return 11 - p;
    return 0;
}

// Modulus 10 over a long number made of a constant prefix and account digits
// (methods C6, D1, D4, E2): weights 2, 1, 2, ... from the right, cross sums.
int prefixed00(const char* prefix, const Digits& d, int first) {
    // The longest use is 15 digits: a prefix of 7 with positions 2 to 9, or a prefix of 6 with
    // positions 1 to 9. A longer prefix needs a larger array.
    int digits[16];
    int n = 0;
    for (const char* c = prefix; *c; ++c)
        digits[n++] = *c - '0';
    for (int p = first; p <= 9; ++p)
        digits[n++] = d[p];
    int s = 0;
    // The step 3 - w flips the weight between 2 and 1. It starts at 2 on position 9 and runs on
    // into the prefix without a restart.
    for (int i = n - 1, w = 2; i >= 0; --i, w = 3 - w)
        s += crossSum(digits[i] * w);
    return res(mod10(s) == d[10]);
}

// The exception of method 51 for ledger accounts (position 3 is 9), which
// methods 73, 80, 81, 84, 86, 87 and A8 take over.
int ledger51(const Digits& d) {
    // First without positions 1 and 2, then with them. Both attempts use the lenient modulus 11,
    // so remainder 1 asks for check digit 0.
    if (m11z(d, 3, 9, W2to10, 10) == kValid)
        return kValid;
    return m11z(d, 1, 9, W2to10, 10);
}

// ---- Single methods ----

int m13once(const Digits& d) {
    // The check digit stands at position 8, so positions 9 and 10 do not take part, and neither
    // does position 1.
    return m10cs(d, 2, 7, 8);
}

int m13(const Digits& d, Context& c) {
    if (m13once(d) == kValid) {
        // Set only when the account passes where it stands. The shifted attempt below returns
        // valid without it, which is how CheckAccountNumber tells the two cases apart.
        c.marker = true;
        return kValid;
    }
    // An account with two leading zeros may lack its last two digits. Moving it left by two brings
    // the digit at position 10 to position 8, where m13once expects the check digit.
    if (leadingZeros(d, 2))
        return m13once(shifted(d, 2));
    return kInvalid;
}

int m16(const Digits& d) {
    int s = sumR(d, 1, 9, W06, false);
    // Remainder 1: the check digit 0 of method 06 stands, and an account whose
    // positions 9 and 10 are equal is right whatever the computation says.
    if (s % 11 == 1)
        return res(d[10] == 0 || d[9] == d[10]);
    return res(mod11z(s) == d[10]);
}

int m17(const Digits& d) {
    // Weights 1, 2, 1, 2, 1, 2 from the left on positions 2-7; cross sums.
    int s = 0;
    for (int p = 2, w = 1; p <= 7; ++p, w = 3 - w)
        s += crossSum(d[p] * w);
    // A sum of 20 gives 19 % 11 = 8 and check digit 2. A sum of 0 gives -1 in C++, hence 11, which
    // no digit matches, so zeros in positions 2 to 7 are rejected.
    int r = (s - 1) % 11;
    int c = r == 0 ? 0 : 10 - r;
    return res(c == d[8]);
}

int m21(const Digits& d) {
    // The cross sum is repeated until one digit is left: 47 becomes 11, then 2, and asks for check
    // digit 8.
    int s = sumR(d, 1, 9, W21, true);
    while (s > 9)
        s = s / 10 + s % 10;
    // 10 minus a single digit: an all-zero sum gives 10, which no digit matches.
    return res(10 - s == d[10]);
}

int m22(const Digits& d) {
    static constexpr int w[] = {3, 1, 3, 1, 3, 1, 3, 1, 3};
    int s = 0;
    // Only the units digit of each product counts: 9 times 3 is 27 and adds 7.
    for (int p = 9, i = 0; p >= 1; --p, ++i)
        s += (d[p] * w[i]) % 10;
    return res(mod10(s) == d[10]);
}

int m23(const Digits& d) {
    int s = sumR(d, 1, 6, W06, false);
    int r = s % 11;
    // Remainder 1 has no check digit of its own here; the account passes only if positions 6 and 7
    // are equal.
    if (r == 1)
        return res(d[6] == d[7]);
    return res((r == 0 ? 0 : 11 - r) == d[7]);
}

int m24(const Digits& d) {
    // Works on a copy, because the tests further down still need the original first digit after it
    // has been cleared.
    Digits k = d;
    if (k[1] >= 3 && k[1] <= 6) {
        k[1] = 0;
    } else if (k[1] == 9) {
        k[1] = k[2] = k[3] = 0;
    }
    // Behind a 9 the computation starts at position 4, whatever digit is there.
    int p = d[1] == 9 ? 4 : 1;
    // Skips leading zeros, including a cleared first digit, so that weight 1 falls on the first
    // digit that counts.
    while (d[1] != 9 && p <= 9 && k[p] == 0)
        ++p;
    int s = 0;
    // Weights run 1, 2, 3 from the left, and the weight is added once more to each product.
    // Account 0000000012 passes: position 9 gives 1 * 1 + 1 = 2, which matches position 10.
    for (int w = 1; p <= 9; ++p, w = w == 3 ? 1 : w + 1)
        s += (w * k[p] + w) % 11;
    return res(s % 10 == d[10]);
}

int m25(const Digits& d) {
    int s = sumR(d, 2, 9, W02, false);
    int r = s % 11;
    if (r == 0)
        return res(d[10] == 0);
    // Remainder 1 gives check digit 0, usable only with working digit 8 or 9.
    if (r == 1)
        return res(d[10] == 0 && (d[2] == 8 || d[2] == 9));
    return res(11 - r == d[10]);
}

int m26(const Digits& d) {
    // With two leading zeros the check digit is at position 10; the shift brings it to position 8,
    // where the rule below looks for it.
    Digits k = leadingZeros(d, 2) ? shifted(d, 2) : d;
    return m11z(k, 1, 7, W06, 8);
}

int m27(const Digits& d) {
    // Accounts of up to nine digits use method 00; from 1000000000 on, the table method applies.
    return valueOf(d) <= 999999999 ? m00(d) : m10h(d);
}

int m30(const Digits& d) {
    // The zero weights leave positions 2 to 5 out of the sum altogether.
    static constexpr int fromLeft[] = {2, 0, 0, 0, 0, 1, 2, 1, 2};
    int s = 0;
    for (int p = 1; p <= 9; ++p)
        s += d[p] * fromLeft[p - 1];
    return res(mod10(s) == d[10]);
}

int m31(const Digits& d) {
    // The remainder itself is the check digit, not its complement. Remainder 10 is not a digit and
    // makes the account invalid.
    int r = sumR(d, 1, 9, W31, false) % 11;
    return res(r != 10 && r == d[10]);
}

int m35(const Digits& d) {
    int r = sumR(d, 1, 9, W2to10, false) % 11;
    // Remainder 10 cannot be a check digit, so equality of positions 9 and 10 decides instead.
    if (r == 10)
        return res(d[9] == d[10]);
    return res(r == d[10]);
}

int m41(const Digits& d) {
    if (d[4] != 9)
        return m00(d);
    // A 9 at position 4 takes positions 1 to 3 out of the sum. Zeroing them in a copy leaves the
    // weights of the other digits as they were.
    Digits k = d;
    k[1] = k[2] = k[3] = 0;
    return m00(k);
}

int m45(const Digits& d) {
    return d[1] == 0 || d[5] == 1 ? kNoCheck : m00(d);
}

int m50once(const Digits& d) {
    static constexpr int w[] = {2, 3, 4, 5, 6, 7};
    return m11z(d, 1, 6, w, 7);
}

int m50(const Digits& d, Context& c) {
    if (m50once(d) == kValid) {
        c.marker = true;
        return kValid;
    }
    // This method moves the account by three places, not two, since its check digit stands at
    // position 7. CheckAccountNumber repeats the same width, so both must agree.
    if (leadingZeros(d, 3))
        return m50once(shifted(d, 3));
    return kInvalid;
}

int m51(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    // The attempts go from six digits under modulus 11 to five digits, then modulus 10, then
    // modulus 7. The first success ends the chain.
    if (m32(d) == kValid)
        return kValid;
    if (m33(d) == kValid)
        return kValid;
    if (m10cs(d, 4, 9, 10) == kValid)
        return kValid;
    // Modulus 7 yields 0 to 6, so larger check digits are turned away before it is tried.
    if (d[10] >= 7)
        return kInvalid;
    return m7(d, 5, 9, W06);
}

// The ESER method of methods 52 and 53 (and B6, C0): the account of the old
// system is rebuilt from the bank code and the account, and the check digit P
// is the factor that brings the weighted sum to remainder 10.
int eser(const Digits& d, const Context& c, bool nineDigits) {
    int n[16];
    int len = 0;
    // The last four digits of the bank code open the rebuilt number, so the result depends on the
    // bank as well as on the account.
    int b[4] = {c.blz[4], c.blz[5], c.blz[6], c.blz[7]};
    int check;
    if (!nineDigits) {
        // bank code XXX5XXXX, account XPXXXXXX -> XXXX-XP-XXXXX
        for (int x : b)
            n[len++] = x;
        n[len++] = d[3];
        check = d[4];
    } else {
        // bank code XXX5XXXX, account XTPXXXXXX -> XXTX-XP-XXXXXX
        b[2] = d[3];
        for (int x : b)
            n[len++] = x;
        n[len++] = d[2];
        check = d[4];
    }
    int checkIndex = len;
    // A zero holds the place of the check digit, so that the digits to its left keep the weights
    // they have in the full number.
    n[len++] = 0;
    int p = 5;
    // Leading zeros of the last part are dropped, which moves the weights of everything before it.
    // With 000345 in positions 5 to 10 only 345 is appended, and the number has 9 digits instead
    // of 12.
    while (p <= 10 && d[p] == 0)
        ++p;
    for (; p <= 10; ++p)
        n[len++] = d[p];
    static constexpr int w[] = {2, 4, 8, 5, 10, 9, 7, 3, 6, 1, 2, 4};
    if (len > 12)
        return kInvalid;
    int s = 0;
    int checkWeight = 0;
    for (int i = len - 1, k = 0; i >= 0; --i, ++k) {
        if (i == checkIndex) {
            // The weight at the check digit's place depends on the length just built, so it is
            // picked up here and kept out of the sum.
            checkWeight = w[k];
        } else {
            s += n[i] * w[k];
        }
    }
    // Searches for the digit that brings the sum to remainder 10. With a sum divisible by 11 and
    // weight 2 it is 5, as 2 * 5 = 10. The weights are 1 to 10 and 11 is prime, so exactly one x
    // fits; if that is 10, no check digit can match.
    for (int x = 0; x <= 10; ++x) {
        if ((s + checkWeight * x) % 11 == 10)
            return res(x == check);
    }
    return kInvalid;
}

// The old system's account exists only for accounts of at most eight (52) or
// nine (53) digits; ten-digit accounts beginning with 9 follow method 20.
int m52(const Digits& d, const Context& c) {
    if (d[1] == 9)
        return m20(d);
    return leadingZeros(d, 2) ? eser(d, c, false) : kInvalid;
}

int m53(const Digits& d, const Context& c) {
    if (d[1] == 9)
        return m20(d);
    return d[1] == 0 ? eser(d, c, true) : kInvalid;
}

int m54(const Digits& d) {
    // Only accounts that begin with 49 belong to this method. Those two digits stay out of the
    // sum.
    if (d[1] != 4 || d[2] != 9)
        return kInvalid;
    static constexpr int w[] = {2, 3, 4, 5, 6, 7, 2};
    int r = sumR(d, 3, 9, w, false) % 11;
    if (r <= 1)
        return kInvalid;
    return res(11 - r == d[10]);
}

int m56(const Digits& d) {
    int r = sumR(d, 1, 9, W06, false) % 11;
    // Remainders 0 and 1 are usable only in accounts beginning with 9, where they stand for check
    // digits 8 and 7. With another first digit the account is invalid.
    if (r <= 1) {
        if (d[1] != 9)
            return kInvalid;
        return res(d[10] == (r == 1 ? 7 : 8));
    }
    return res(11 - r == d[10]);
}

int m57(const Digits& d) {
    // The first two digits choose the variant: a check digit at position 10, one at position 3, no
    // check at all, or a test of the account's structure. 00 is invalid.
    int v = d[1] * 10 + d[2];
    if (v == 0)
        return kInvalid;
    auto in = [v](std::initializer_list<int> list) {
        for (int x : list)
            if (x == v)
                return true;
        return false;
    };
    if (in({51, 55, 61, 64, 65, 66, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 88, 94, 95})) {
        if (valueOf(d, 1, 6) == 777777 || valueOf(d, 1, 6) == 888888)
            return kNoCheck;
        int s = 0;
        for (int p = 1; p <= 9; ++p)
            s += crossSum(d[p] * W12[p - 1]);
        return res(mod10(s) == d[10]);
    }
    if ((v >= 32 && v <= 39) || (v >= 41 && v <= 49) || in({52, 53, 54}) || (v >= 56 && v <= 60) ||
        in({62, 63, 67, 68, 69, 71, 72}) || (v >= 83 && v <= 87) ||
        in({89, 90, 92, 93, 96, 97, 98})) {
        // The check digit is at position 3 here, so the list leaves 3 out and takes position 10 in
        // as an ordinary digit.
        static constexpr int pos[] = {1, 2, 4, 5, 6, 7, 8, 9, 10};
        int s = 0;
        for (int i = 0; i < 9; ++i)
            s += crossSum(d[pos[i]] * W12[i]);
        return res(mod10(s) == d[3]);
    }
    if (in({40, 50, 91, 99}))
        return kNoCheck;
    // 01..31: accounts without check digit, recognised by their structure.
    int month = d[3] * 10 + d[4];
    // Positions 3 and 4 must read as a month and positions 7 to 9 must stay below 500.
    if (month >= 1 && month <= 12 && valueOf(d, 7, 9) < 500)
        return kNoCheck;
    // This one account is accepted although its positions 3 and 4 hold 85 and fail the month test.
    return res(valueOf(d) == 185125434);
}

int m61(const Digits& d) {
    if (d[9] != 8)
        return m10cs(d, 1, 7, 8);
    // An 8 at position 9 brings positions 9 and 10 into the sum. Position 8 is left out because it
    // holds the check digit, and the weights start with 2 at position 10.
    static constexpr int pos[] = {10, 9, 7, 6, 5, 4, 3, 2, 1};
    int s = 0;
    for (int i = 0; i < 9; ++i)
        s += crossSum(d[pos[i]] * W21[i]);
    return res(mod10(s) == d[8]);
}

int m63once(const Digits& d) {
    if (d[1] != 0)
        return kInvalid;
    return m10cs(d, 2, 7, 8);
}

int m63(const Digits& d, Context& c) {
    if (m63once(d) == kValid) {
        c.marker = true;
        return kValid;
    }
    // Three zeros are required although the shift is by two, because m63once demands a zero at
    // position 1 of the moved account as well.
    if (leadingZeros(d, 3))
        return m63once(shifted(d, 2));
    return kInvalid;
}

int m64(const Digits& d) {
    static constexpr int fromLeft[] = {9, 10, 5, 8, 4, 2};
    int s = 0;
    for (int p = 1; p <= 6; ++p)
        s += d[p] * fromLeft[p - 1];
    return res(mod11z(s) == d[7]);
}

int m65(const Digits& d) {
    if (d[9] != 9)
        return m10cs(d, 1, 7, 8);
    // The same extended sum as in method 61, but here a 9 at position 9 calls for it.
    static constexpr int pos[] = {10, 9, 7, 6, 5, 4, 3, 2, 1};
    int s = 0;
    for (int i = 0; i < 9; ++i)
        s += crossSum(d[pos[i]] * W21[i]);
    return res(mod10(s) == d[8]);
}

int m66(const Digits& d) {
    if (d[2] == 9)
        return kNoCheck;
    if (d[1] != 0)
        return kInvalid;
    // The two zero weights fall on positions 4 and 3, and weight 7 on position 2.
    static constexpr int w[] = {2, 3, 4, 5, 6, 0, 0, 7};
    int r = sumR(d, 2, 9, w, false) % 11;
    // Remainders 0 and 1 map to 1 and 0, the reverse of what the plain difference would suggest.
    int c = r == 0 ? 1 : r == 1 ? 0 : 11 - r;
    return res(c == d[10]);
}

int m68(const Digits& d) {
    int len = significantLength(d);
    if (len == 10) {
        // Ten-digit accounts need a 9 at position 4, and the sum then starts there.
        if (d[4] != 9)
            return kInvalid;
        return m10cs(d, 4, 9, 10);
    }
    if (len == 9 && d[2] == 4)
        return kNoCheck;
    if (m00(d) == kValid)
        return kValid;
    // The second attempt ignores positions 3 and 4. Setting them to zero rather than closing the
    // gap keeps the other weights in place.
    Digits k = d;
    k[3] = k[4] = 0;
    return m00(k);
}

int m28(const Digits& d) {
    static constexpr int w[] = {2, 3, 4, 5, 6, 7, 8};
    return m11z(d, 1, 7, w, 8);
}

int m69(const Digits& d) {
    int64_t v = valueOf(d);
    // Two ranges come first: one is not checkable, the other accepts the table method alone. Other
    // accounts may pass by either rule.
    if (v >= 9300000000LL && v <= 9399999999LL)
        return kNoCheck;
    if (v >= 9700000000LL && v <= 9799999999LL)
        return m10h(d);
    if (m28(d) == kValid)
        return kValid;
    return m10h(d);
}

int m70(const Digits& d) {
    // Position 4 = 5 or positions 4-5 = 69 leave positions 1-3 out.
    if (d[4] == 5 || (d[4] == 6 && d[5] == 9))
        return m32(d);
    return m06(d);
}

int m71(const Digits& d) {
    static constexpr int fromLeft[] = {6, 5, 4, 3, 2, 1};
    int s = 0;
    for (int p = 2; p <= 7; ++p)
        s += d[p] * fromLeft[p - 2];
    int r = s % 11;
    // Remainder 1 gives check digit 1, unlike in the other modulus 11 rules, and remainder 0 gives
    // 0.
    int c = r == 0 ? 0 : r == 1 ? 1 : 11 - r;
    return res(c == d[10]);
}

int m73(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m10cs(d, 4, 9, 10) == kValid)
        return kValid;
    if (m10cs(d, 5, 9, 10) == kValid)
        return kValid;
    return res(mod7(sumR(d, 5, 9, W21, true)) == d[10]);
}

int m74(const Digits& d) {
    int s = sumR(d, 1, 9, W21, true);
    if (mod10(s) == d[10])
        return kValid;
    if (significantLength(d) == 6) {
        // Six-digit accounts may carry the difference to the next half decade
        // (the next number ending in 5).
        int r = s % 10;
        // A sum ending in 2 is 3 short of the next 5, a sum ending in 8 is 7 short. The last
        // remainder turns 10 into 0 for a sum that already ends in 5.
        int halfDecade = (r < 5 ? 5 - r : 15 - r) % 10;
        if (halfDecade == d[10])
            return kValid;
    }
    return m04(d);
}

// Method 75 and the six- and nine-digit variant of C5: five digits with
// weights 2, 1, 2, 1, 2 from the left, cross sums.
int m75digits(const Digits& d, int first, int p) {
    int s = 0;
    for (int i = 0; i < 5; ++i)
        s += crossSum(d[first + i] * (i % 2 == 0 ? 2 : 1));
    return res(mod10(s) == d[p]);
}

int m75(const Digits& d) {
    int len = significantLength(d);
    // The length fixes where the five digits and their check digit stand. Lengths other than 6, 7
    // and 9 are invalid.
    if (len == 6 || len == 7)
        return m75digits(d, 5, 10);
    if (len == 9)
        return d[2] == 9 ? m75digits(d, 3, 8) : m75digits(d, 2, 7);
    return kInvalid;
}

int m76once(const Digits& d) {
    int k = d[1];
    // Position 1 must hold one of these digits. After the shift in m76 this tests the first digit
    // of the moved account.
    if (!(k == 0 || k == 4 || k == 6 || k == 7 || k == 8 || k == 9))
        return kInvalid;
    static constexpr int w[] = {2, 3, 4, 5, 6, 7};
    int r = sumR(d, 2, 7, w, false) % 11;
    return res(r != 10 && r == d[8]);
}

int m76(const Digits& d, Context& c) {
    if (m76once(d) == kValid) {
        c.marker = true;
        return kValid;
    }
    if (leadingZeros(d, 2))
        return m76once(shifted(d, 2));
    return kInvalid;
}

int m77(const Digits& d) {
    static constexpr int w1[] = {1, 2, 3, 4, 5};
    static constexpr int w2[] = {5, 4, 3, 4, 5};
    // The check digit is part of the sum, so the test is for remainder 0 instead of a comparison
    // with position 10.
    if (sumR(d, 6, 10, w1, false) % 11 == 0)
        return kValid;
    return res(sumR(d, 6, 10, w2, false) % 11 == 0);
}

int m78(const Digits& d) {
    return significantLength(d) == 8 ? kNoCheck : m00(d);
}

int m79(const Digits& d) {
    if (d[1] == 0)
        return kInvalid;
    if (d[1] >= 3 && d[1] <= 8)
        return m00(d);
    // For first digits 1, 2 and 9 the check digit is at position 9 and position 10 is not checked.
    return m10cs(d, 1, 8, 9);
}

int m80(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m10cs(d, 5, 9, 10) == kValid)
        return kValid;
    return res(mod7(sumR(d, 5, 9, W21, true)) == d[10]);
}

int m81(const Digits& d) {
    return d[3] == 9 ? ledger51(d) : m32(d);
}

int m82(const Digits& d) {
    return d[3] == 9 && d[4] == 9 ? m10(d) : m33(d);
}

int m83(const Digits& d) {
    if (d[3] == 9 && d[4] == 9)
        return m11z(d, 3, 9, W2to10, 10);
    if (m32(d) == kValid)
        return kValid;
    if (m33(d) == kValid)
        return kValid;
    if (d[10] >= 7)
        return kInvalid;
    return m7(d, 5, 9, W06);
}

int m84(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m33(d) == kValid)
        return kValid;
    if (m7(d, 5, 9, W06) == kValid)
        return kValid;
    return res(mod10(sumR(d, 5, 9, W21, false)) == d[10]);
}

int m85(const Digits& d) {
    // Here the strict modulus 11 applies, so remainder 1 is rejected, whereas method 83 would
    // accept check digit 0. The rest of the chain is the same.
    if (d[3] == 9 && d[4] == 9)
        return m11s(d, 3, 9, W2to10, 10);
    if (m32(d) == kValid)
        return kValid;
    if (m33(d) == kValid)
        return kValid;
    if (d[10] >= 7)
        return kInvalid;
    return m7(d, 5, 9, W06);
}

int m86(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m10cs(d, 4, 9, 10) == kValid)
        return kValid;
    return m32(d);
}

int m87a(const Digits& d) {
    static constexpr int tab1[] = {0, 4, 3, 2, 6};
    static constexpr int tab2[] = {7, 1, 5, 9, 8};
    int k[11];
    for (int p = 1; p <= 10; ++p)
        k[p] = d[p];
    // Starts at the first non-zero digit from position 4 on. Its parity sets the starting state,
    // so the same digits further left can give another result.
    int i = 4;
    while (i < 10 && k[i] == 0)
        ++i;
    int c2 = i % 2;
    int d2 = 0;
    int a5 = 0;
    // Folds the digits into a5 while c2 and d2 record which of the signs and tables applies next,
    // so the order of digits matters. Account 0000000018 passes: the 1 becomes 6 with c2 = 1, a5
    // falls to -6, is raised to 4, and tab2[4] is 8.
    for (; i < 10; ++i) {
        switch (k[i]) {
            case 0:
                k[i] = 5;
                break;
            case 1:
                k[i] = 6;
                break;
            case 5:
                k[i] = 10;
                break;
            case 6:
                k[i] = 1;
                break;
            default:
                break;
        }
        if (c2 == d2) {
            if (k[i] > 5) {
                if (c2 == 0 && d2 == 0) {
                    c2 = d2 = 1;
                    a5 += 6 - (k[i] - 6);
                } else {
                    c2 = d2 = 0;
                    a5 += k[i];
                }
            } else {
                c2 = (c2 == 0 && d2 == 0) ? 1 : 0;
                a5 += k[i];
            }
        } else {
            if (k[i] > 5) {
                if (c2 == 0) {
                    c2 = 1;
                    d2 = 0;
                    a5 += -6 + (k[i] - 6);
                } else {
                    c2 = 0;
                    d2 = 1;
                    a5 -= k[i];
                }
            } else {
                c2 = c2 == 0 ? 1 : 0;
                a5 -= k[i];
            }
        }
    }
    // Brings the total into 0 to 4, the valid indexes of the two five-entry tables.
    while (a5 < 0 || a5 > 4)
        a5 += a5 > 4 ? -5 : 5;
    int p = d2 == 0 ? tab1[a5] : tab2[a5];
    if (p == d[10])
        return kValid;
    if (d[4] == 0) {
        // With a zero at position 4 a second check digit five away is accepted too, so 0000000013
        // passes like 0000000018.
        p = p > 4 ? p - 5 : p + 5;
        if (p == d[10])
            return kValid;
    }
    return kInvalid;
}

int m87(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m87a(d) == kValid)
        return kValid;
    if (m33(d) == kValid)
        return kValid;
    if (m7(d, 5, 9, W06) == kValid)
        return kValid;
    return m32(d);
}

int m88(const Digits& d) {
    return d[3] == 9 ? m11z(d, 3, 9, W2to10, 10) : m32(d);
}

int m89(const Digits& d) {
    int len = significantLength(d);
    if (len == 8 || len == 9)
        return m10(d);
    // The only use of cross sums with modulus 11 here: seven-digit accounts reduce each product
    // before adding.
    if (len == 7)
        return res(mod11z(sumR(d, 4, 9, W06, true)) == d[10]);
    return kNoCheck;
}

int m90(const Digits& d) {
    if (d[3] == 9)
        return m11z(d, 3, 9, W2to10, 10);
    if (m32(d) == kValid)
        return kValid;
    if (m33(d) == kValid)
        return kValid;
    if (m7(d, 5, 9, W06) == kValid)
        return kValid;
    int s = sumR(d, 5, 9, W06, false);
    // A sum of 20 leaves 2 and gives 9 - 2 = 7; the outer remainder turns 9 into 0.
    if ((9 - s % 9) % 9 == d[10])
        return kValid;  // modulus 9
    if (mod10(sumR(d, 5, 9, W21, false)) == d[10])
        return kValid;
    return res(mod7(sumR(d, 4, 9, W21, false)) == d[10]);
}

int m91(const Digits& d) {
    static constexpr int w1[] = {2, 3, 4, 5, 6, 7};
    static constexpr int w2[] = {7, 6, 5, 4, 3, 2};
    static constexpr int w4[] = {2, 4, 8, 5, 10, 9};
    if (m11z(d, 1, 6, w1, 7) == kValid)
        return kValid;
    if (m11z(d, 1, 6, w2, 7) == kValid)
        return kValid;
    // All ten positions are summed, but the zero weight falls on position 7, so the check digit
    // does not count towards itself.
    static constexpr int w3[] = {2, 3, 4, 0, 5, 6, 7, 8, 9, 10};
    int s = 0;
    for (int p = 10, i = 0; p >= 1; --p, ++i)
        s += d[p] * w3[i];
    if (mod11z(s) == d[7])
        return kValid;
    return m11z(d, 1, 6, w4, 7);
}

int m92(const Digits& d) {
    return res(mod10(sumR(d, 4, 9, W371, false)) == d[10]);
}

int m93(const Digits& d) {
    // With four leading zeros the five digits are positions 5 to 9 and the check digit is at 10.
    // Otherwise they are positions 1 to 5 with the check digit at 6.
    int first = leadingZeros(d, 4) ? 5 : 1;
    int p = first + 5;
    int s = sumR(d, first, first + 4, W06, false);
    if (mod11z(s) == d[p])
        return kValid;
    return res(mod7(s) == d[p]);
}

int m94(const Digits& d) {
    return res(mod10(sumR(d, 1, 9, W12, true)) == d[10]);
}

int m95(const Digits& d) {
    int64_t v = valueOf(d);
    if ((v >= 1 && v <= 1999999) || (v >= 9000000 && v <= 25999999) ||
        (v >= 396000000 && v <= 499999999) || (v >= 700000000 && v <= 799999999) ||
        (v >= 910000000 && v <= 989999999))
        return kNoCheck;
    return m06(d);
}

int m96(const Digits& d) {
    if (m19(d) == kValid)
        return kValid;
    if (m00(d) == kValid)
        return kValid;
    int64_t v = valueOf(d);
    return v >= 1300000 && v <= 99399999 ? kNoCheck : kInvalid;
}

int m97(const Digits& d) {
    // Takes the first nine digits as one number. In 0000000210 that is 21, 21 % 11 is 10, and the
    // final step turns it into check digit 0.
    return res(valueOf(d, 1, 9) % 11 % 10 == d[10]);
}

int m98(const Digits& d) {
    static constexpr int w[] = {3, 1, 7, 3, 1, 7, 3};
    if (mod10(sumR(d, 3, 9, w, false)) == d[10])
        return kValid;
    return m32(d);
}

int m99(const Digits& d) {
    int64_t v = valueOf(d);
    if (v >= 396000000 && v <= 499999999)
        return kNoCheck;
    return m06(d);
}

int mA0(const Digits& d) {
    if (leadingZeros(d, 7))
        return kNoCheck;
    return m11z(d, 5, 9, W2485, 10);
}

int mA1(const Digits& d) {
    int len = significantLength(d);
    if (len != 8 && len != 10)
        return kInvalid;
    return m10cs(d, 3, 9, 10);
}

int mA4(const Digits& d) {
    if (!(d[3] == 9 && d[4] == 9)) {
        if (m32(d) == kValid)
            return kValid;
        if (res(mod7(sumR(d, 4, 9, W06, false)) == d[10]) == kValid)
            return kValid;
    } else {
        if (m33(d) == kValid)
            return kValid;
    }
    return m93(d);
}

int mA5(const Digits& d) {
    if (m00(d) == kValid)
        return kValid;
    // An account beginning with 9 has method 00 as its only chance; the second rule is closed to
    // it.
    if (d[1] == 9)
        return kInvalid;
    return m10(d);
}

int mA8(const Digits& d) {
    if (d[3] == 9)
        return ledger51(d);
    if (m32(d) == kValid)
        return kValid;
    return m10cs(d, 4, 9, 10);
}

int mB0(const Digits& d) {
    if (d[1] == 0 || d[1] == 8)
        return kInvalid;
    if (d[8] == 1 || d[8] == 2 || d[8] == 3 || d[8] == 6)
        return kNoCheck;
    return m06(d);
}

int mB6(const Digits& d, const Context& c) {
    // Accounts with a first digit other than 0, and those opening with 02691 to 02699, follow
    // method 20. The rest need the bank code.
    int64_t head = valueOf(d, 1, 5);
    if (d[1] != 0 || (head >= 2691 && head <= 2699))
        return m20(d);
    return eser(d, c, true);
}

int mB7(const Digits& d) {
    int64_t v = valueOf(d);
    if ((v >= 1000000 && v <= 5999999) || (v >= 700000000 && v <= 899999999))
        return plain10(d, W371);
    return kNoCheck;
}

int mB8(const Digits& d) {
    if (m20(d) == kValid)
        return kValid;
    if (m10h(d) == kValid)
        return kValid;
    int two = d[1] * 10 + d[2];
    // These ranges count only after both rules have failed, so an account in them can still come
    // back as valid instead of not checkable.
    int three = two * 10 + d[3];
    if ((two >= 51 && two <= 59) || (three >= 901 && three <= 910))
        return kNoCheck;
    return kInvalid;
}

int mB9(const Digits& d) {
    int zeros = 0;
    // The bound is tested first, so an account of zeros stops at 10 without reading past the
    // array.
    while (zeros < 10 && d[zeros + 1] == 0)
        ++zeros;
    int c;
    if (zeros == 2) {
        static constexpr int w[] = {1, 3, 2, 1, 3, 2, 1};
        int s = 0;
        for (int p = 9, i = 0; p >= 3; --p, ++i)
            s += (d[p] * w[i] + w[i]) % 11;
        c = s % 10;
    } else if (zeros == 3) {
        static constexpr int w[] = {1, 2, 3, 4, 5, 6};
        c = sumR(d, 4, 9, w, false) % 11;  // 10 matches no digit, only 10 + 5
    } else {
        return kInvalid;
    }
    if (c == d[10])
        return kValid;
    // A second check digit five higher is accepted, wrapping at 10: 7 also allows 2.
    c += 5;
    return res((c >= 10 ? c - 10 : c) == d[10]);
}

int mC0(const Digits& d, const Context& c) {
    // Only accounts of exactly eight digits try the bank code rule, and a failure there still
    // leaves method 20.
    if (leadingZeros(d, 2) && d[3] != 0) {
        if (eser(d, c, false) == kValid)
            return kValid;
    }
    return m20(d);
}

int mC1(const Digits& d) {
    if (d[1] != 5)
        return m17(d);
    int s = 0;
    for (int p = 1; p <= 9; ++p)
        s += crossSum(d[p] * W12[p - 1]);
    // The first digit is 5 on this path, so the sum is at least 5 and the difference cannot go
    // negative as it can in m17.
    int r = (s - 1) % 11;
    return res((r == 0 ? 0 : 10 - r) == d[10]);
}

int mC5(const Digits& d) {
    int64_t v = valueOf(d);
    if (v >= 100000 && v <= 899999)
        return m75digits(d, 5, 10);
    if (v >= 100000000 && v <= 899999999)
        return m75digits(d, 2, 7);
    if (v >= 1000000000LL) {
        int f = d[1];
        if (f == 1 || f == 4 || f == 5 || f == 6 || f == 9)
            return m10h(d);
        if (f == 3)
            return m00(d);
        if (d[1] == 7 && d[2] == 0)
            return kNoCheck;
        if (d[1] == 8 && d[2] == 5)
            return kNoCheck;
        return kInvalid;
    }
    if (v >= 30000000 && v <= 59999999)
        return kNoCheck;
    return kInvalid;
}

int mC6(const Digits& d) {
    static constexpr const char* prefix[] = {"4451970", "4451981", "4451992", "4451993", "4344992",
                                             "4344990", "4344991", "5499570", "4451994", "5499579"};
    // The first digit selects the prefix and is replaced by it, so the sum goes on from position
    // 2. The list needs all ten entries, one for each possible digit.
    return prefixed00(prefix[d[1]], d, 2);
}

int mC7(const Digits& d, Context& c) {
    if (m63once(d) == kValid) {
        c.marker = true;
        c.c7 |= kC7Variant1AsGiven;
        return kValid;
    }
    // The shifted pass leaves marker unset, while the method 06 pass below sets it, since that
    // rule takes the account where it stands.
    if (leadingZeros(d, 2) && m63once(shifted(d, 2)) == kValid) {
        c.c7 |= kC7Variant1Shifted;
        return kValid;
    }
    if (m06(d) == kValid) {
        c.marker = true;
        c.c7 |= kC7Variant3;
        return kValid;
    }
    return kInvalid;
}

int mD1(const Digits& d) {
    if (d[1] == 8)
        return kInvalid;
    return prefixed00("436338", d, 1);
}

int mD4(const Digits& d) {
    if (d[1] == 0)
        return kInvalid;
    return prefixed00("428259", d, 1);
}

int mD5(const Digits& d) {
    static constexpr int w7[] = {2, 3, 4, 5, 6, 7, 8};
    if (d[3] == 9 && d[4] == 9)
        return m11z(d, 3, 9, w7, 10);
    // One sum serves three attempts, with modulus 11, 7 and 10, on the same digits and weights.
    int s = sumR(d, 4, 9, W06, false);
    if (mod11z(s) == d[10])
        return kValid;
    if (mod7(s) == d[10])
        return kValid;
    return res(mod10(s) == d[10]);
}

int mD8(const Digits& d) {
    int64_t v = valueOf(d);
    if (v >= 1000000000LL)
        return m00(d);
    if (v >= 10000000 && v <= 99999999)
        return kNoCheck;
    return kInvalid;
}

int mE1(const Digits& d) {
    if (d[1] != 0)
        return kInvalid;
    static constexpr int w[] = {1, 2, 3, 4, 5, 6, 11, 10, 9};
    int s = 0;
    // Each digit is raised by 48 before weighting, so zeros count as well. With nine zeros the sum
    // is 48 * 51 = 2448, which leaves 6, and 0000000006 passes.
    for (int p = 9, i = 0; p >= 1; --p, ++i)
        s += (d[p] + 48) * w[i];
    int r = s % 11;
    return res(r != 10 && r == d[10]);
}

int mE2(const Digits& d) {
    if (d[1] > 5)
        return kInvalid;
    // The first digit, at most 5, becomes the last digit of the prefix. The closing 0 ends the
    // string for the loop in prefixed00.
    char prefix[8] = {'4', '3', '8', '3', '2', '0', static_cast<char>('0' + d[1]), 0};
    return prefixed00(prefix, d, 2);
}

// Maps method numbers to rules; variants that differ only in range, weights or check digit
// position are written out here. A new method needs a case, and if it sets marker, an entry in
// isSubAccountMethod too.
int dispatch(int method, const Digits& d, Context& c) {
    switch (method) {
        case 0:
            return m00(d);
        case 1:
            return plain10(d, W371);
        case 2:
            return m02(d);
        case 3:
            return m03(d);
        case 4:
            return m04(d);
        case 5:
            return plain10(d, W731);
        case 6:
            return m06(d);
        case 7:
            return m07(d);
        case 8:
            return valueOf(d) < 60000 ? kNoCheck : m00(d);
        case 9:
            return kNoCheck;
        case 10:
            return m10(d);
        case 11: {
            int r = sumR(d, 1, 9, W2to10, false) % 11;
            // Like method 07, except that remainder 1 gives check digit 9 instead of making the
            // account invalid.
            int p = r == 0 ? 0 : r == 1 ? 9 : 11 - r;
            return res(p == d[10]);
        }
        case 12:
            return plain10(d, W137);
        case 13:
            return m13(d, c);
        case 14:
            return m11s(d, 4, 9, W06, 10);
        case 15:
            return m11z(d, 6, 9, W06, 10);
        case 16:
            return m16(d);
        case 17:
            return m17(d);
        case 18:
            return m18(d);
        case 19:
            return m19(d);
        case 20:
            return m20(d);
        case 21:
            return m21(d);
        case 22:
            return m22(d);
        case 23:
            return m23(d);
        case 24:
            return m24(d);
        case 25:
            return m25(d);
        case 26:
            return m26(d);
        case 27:
            return m27(d);
        case 28:
            return m28(d);
        case 29:
            return m10h(d);
        case 30:
            return m30(d);
        case 31:
            return m31(d);
        case 32:
            return m32(d);
        case 33:
            return m33(d);
        case 34: {
            static constexpr int w[] = {2, 4, 8, 5, 10, 9, 7};
            return m11z(d, 1, 7, w, 8);
        }
        case 35:
            return m35(d);
        case 36:
            return m11z(d, 6, 9, W2485, 10);
        case 37:
            return m11z(d, 5, 9, W2485, 10);
        case 38:
            return m11z(d, 4, 9, W2485, 10);
        case 39:
            return m11z(d, 3, 9, W2485, 10);
        case 40:
            return m11z(d, 1, 9, W2485, 10);
        case 41:
            return m41(d);
        case 42:
            return m11z(d, 2, 9, W02, 10);
        case 43:
            return plain10(d, W43);
        case 44:
            return m11z(d, 5, 9, W2485, 10);
        case 45:
            return m45(d);
        case 46:
            return m11z(d, 3, 7, W06, 8);
        case 47:
            return m11z(d, 4, 8, W06, 9);
        case 48:
            return m11z(d, 3, 8, W06, 9);
        case 49:
            return m00(d) == kValid ? kValid : plain10(d, W371);
        case 50:
            return m50(d, c);
        case 51:
            return m51(d);
        case 52:
            return m52(d, c);
        case 53:
            return m53(d, c);
        case 54:
            return m54(d);
        case 55:
            return m11z(d, 1, 9, W55, 10);
        case 56:
            return m56(d);
        case 57:
            return m57(d);
        case 58:
            return significantLength(d) < 6 ? kInvalid : m11s(d, 5, 9, W06, 10);
        case 59:
            return valueOf(d) < 100000000 ? kNoCheck : m00(d);
        case 60:
            return m10cs(d, 3, 9, 10);
        case 61:
            return m61(d);
        case 62:
            return m10cs(d, 3, 7, 8);
        case 63:
            return m63(d, c);
        case 64:
            return m64(d);
        case 65:
            return m65(d);
        case 66:
            return m66(d);
        case 67:
            return m10cs(d, 1, 7, 8);
        case 68:
            return m68(d);
        case 69:
            return m69(d);
        case 70:
            return m70(d);
        case 71:
            return m71(d);
        case 72:
            return m10cs(d, 4, 9, 10);
        case 73:
            return m73(d);
        case 74:
            return m74(d);
        case 75:
            return m75(d);
        case 76:
            return m76(d, c);
        case 77:
            return m77(d);
        case 78:
            return m78(d);
        case 79:
            return m79(d);
        case 80:
            return m80(d);
        case 81:
            return m81(d);
        case 82:
            return m82(d);
        case 83:
            return m83(d);
        case 84:
            return m84(d);
        case 85:
            return m85(d);
        case 86:
            return m86(d);
        case 87:
            return m87(d);
        case 88:
            return m88(d);
        case 89:
            return m89(d);
        case 90:
            return m90(d);
        case 91:
            return m91(d);
        case 92:
            return m92(d);
        case 93:
            return m93(d);
        case 94:
            return m94(d);
        case 95:
            return m95(d);
        case 96:
            return m96(d);
        case 97:
            return m97(d);
        case 98:
            return m98(d);
        case 99:
            return m99(d);
        case M('A', 0):
            return mA0(d);
        case M('A', 1):
            return mA1(d);
        case M('A', 2):
            return m00(d) == kValid ? kValid : m04(d);
        case M('A', 3):
            return m00(d) == kValid ? kValid : m10(d);
        case M('A', 4):
            return mA4(d);
        case M('A', 5):
            return mA5(d);
        case M('A', 6):
            return d[2] == 8 ? m00(d) : plain10(d, W371);
        case M('A', 7):
            return m00(d) == kValid ? kValid : m03(d);
        case M('A', 8):
            return mA8(d);
        case M('A', 9):
            return plain10(d, W371) == kValid ? kValid : m06(d);
        case M('B', 0):
            return mB0(d);
        case M('B', 1):
            if (plain10(d, W731) == kValid || plain10(d, W371) == kValid)
                return kValid;
            return m00(d);
        case M('B', 2):
            return d[1] <= 7 ? m02(d) : m00(d);
        case M('B', 3):
            return d[1] <= 8 ? m32(d) : m06(d);
        case M('B', 4):
            return d[1] == 9 ? m00(d) : m07(d);
        case M('B', 5):
            if (plain10(d, W731) == kValid)
                return kValid;
            if (d[1] == 8 || d[1] == 9)
                return kInvalid;
            return m00(d);
        case M('B', 6):
            return mB6(d, c);
        case M('B', 7):
            return mB7(d);
        case M('B', 8):
            return mB8(d);
        case M('B', 9):
            return mB9(d);
        case M('C', 0):
            return mC0(d, c);
        case M('C', 1):
            return mC1(d);
        case M('C', 2):
            return m22(d) == kValid ? kValid : m00(d);
        case M('C', 3):
            return d[1] == 9 ? m11s(d, 5, 9, W06, 10) : m00(d);
        case M('C', 4):
            return d[1] == 9 ? m11s(d, 5, 9, W06, 10) : m11z(d, 6, 9, W06, 10);
        case M('C', 5):
            return mC5(d);
        case M('C', 6):
            return mC6(d);
        case M('C', 7):
            return mC7(d, c);
        case M('C', 8):
            if (m00(d) == kValid || m04(d) == kValid)
                return kValid;
            return m07(d);
        case M('C', 9):
            return m00(d) == kValid ? kValid : m07(d);
        case M('D', 0):
            return d[1] == 5 && d[2] == 7 ? kNoCheck : m20(d);
        case M('D', 1):
            return mD1(d);
        case M('D', 2): {
            int r = m95(d);
            // Both valid and not checkable end the search; only a failure goes on to the next
            // rules.
            if (r != kInvalid)
                return r;
            if (m00(d) == kValid)
                return kValid;
            return m68(d);
        }
        case M('D', 3):
            return m00(d) == kValid ? kValid : m27(d);
        case M('D', 4):
            return mD4(d);
        case M('D', 5):
            return mD5(d);
        case M('D', 6):
            if (m07(d) == kValid || m03(d) == kValid)
                return kValid;
            return m00(d);
        case M('D', 7):
            // The units digit of the sum is itself the check digit, with no difference to the next
            // ten.
            return res(sumR(d, 1, 9, W21, true) % 10 == d[10]);
        case M('D', 8):
            return mD8(d);
        case M('D', 9):
            if (m00(d) == kValid || m10(d) == kValid)
                return kValid;
            return m18(d);
        case M('E', 0):
            // The constant 7 is added before the difference is taken, so nine zeros ask for check
            // digit 3.
            return res(mod10(sumR(d, 1, 9, W21, true) + 7) == d[10]);
        case M('E', 1):
            return mE1(d);
        case M('E', 2):
            return mE2(d);
        case M('E', 3):
            return m00(d) == kValid ? kValid : m21(d);
        case M('E', 4):
            return m02(d) == kValid ? kValid : m00(d);
        default:
            return kCheckUnknownMethod;
    }
}

Digits toDigits(std::string_view account) {
    Digits d{};
    int p = 10;
    for (auto it = account.rbegin(); it != account.rend() && p >= 1; ++it) {
        char ch = *it;
        // Characters other than digits are skipped and take no place, unlike in normalised:
        // "12-34" becomes 0000001234 here and 0000012034 there. If there are more than ten digits,
        // the last ten count.
        if (ch >= '0' && ch <= '9')
            d[p--] = ch - '0';
    }
    return d;
}

// The ten digits as text into s (its storage kept: this runs for every account).
void textInto(const Digits& d, std::string& s) {
    s.resize(10);
    for (int p = 1; p <= 10; ++p)
        s[static_cast<size_t>(p - 1)] = static_cast<char>('0' + d[p]);
}

std::array<int, 8> bankDigits(std::string_view bankCode) {
    std::array<int, 8> b{};
    int i = 7;
    for (auto it = bankCode.rbegin(); it != bankCode.rend() && i >= 0; ++it) {
        if (*it >= '0' && *it <= '9')
            b[i--] = *it - '0';
    }
    return b;
}

// Lists the methods whose rules set marker. CheckAccountNumber tries the shifted account for these
// alone.
bool isSubAccountMethod(int method) {
    return method == 13 || method == 50 || method == 63 || method == 76 || method == M('C', 7);
}

}  // namespace

// Turns a two-character code into the number dispatch expects: "06" gives 6, "C7" and "c7" give
// 179. Malformed text gives -1, for which dispatch has no case.
int MethodNumberOfCode(std::string_view code) {
    if (code.size() != 2 || code[1] < '0' || code[1] > '9')
        return -1;
    if (code[0] >= '0' && code[0] <= '9')
        return (code[0] - '0') * 10 + (code[1] - '0');
    char letter = code[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return -1;
    return M(letter, code[1] - '0');
}

std::string MethodCodeOfNumber(int number) {
    if (number >= 0 && number <= 99) {
        return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
    }
    if (number < 100)
        return {};
    int letter = (number - 100) / 36;
    int digit = (number - 100) % 36;
    // Each letter has 36 numbers but only ten codes, so numbers in the gaps, such as 110, yield an
    // empty string. 179 gives 79 / 36 = 2 and remainder 7, hence "C7".
    if (letter > 25 || digit > 9)
        return {};
    return {static_cast<char>('A' + letter), static_cast<char>('0' + digit)};
}

// The entry and its dispatches work on digit arrays; texts are made only for
// the caller.
namespace {

// Trims blanks, keeps the first ten characters, right-aligns them and counts
// every non-digit as 0, as the converter's AccountTo10Digits does.
Digits normalised(std::string_view account) {
    // The cut to ten characters keeps p at 1 or above in the loop below, which has no bound of its
    // own.
    account = account.substr(0, std::min<size_t>(account.size(), 10));
    size_t b = account.find_first_not_of(' ');
    // Empty or blank text becomes ten zeros, which CheckAccountNumber then rejects by value.
    if (b == std::string_view::npos)
        return Digits{};
    size_t e = account.find_last_not_of(' ');
    account = account.substr(b, e - b + 1);
    Digits d{};
    int p = 10;
    for (auto it = account.rbegin(); it != account.rend(); ++it, --p) {
        char ch = *it;
        d[p] = ch >= '0' && ch <= '9' ? ch - '0' : 0;
    }
    return d;
}

}  // namespace

int AccountChecker::run(int method, const Digits& d, const std::array<int, 8>& blz) {
    Context c;
    c.blz = blz;
    // Hands in the bits gathered so far, whereas marker starts as false each time. So
    // passedAsGiven_ describes the latest run and c7Flags_ all runs since the last reset.
    c.c7 = c7Flags_;
    int r = dispatch(method, d, c);
    passedAsGiven_ = c.marker;
    c7Flags_ = c.c7;
    return r;
}

int AccountChecker::CheckDigitMethod(int method, std::string_view bankCode,
                                     std::string_view account) {
    return run(method, toDigits(account), bankDigits(bankCode));
}

// Checks the account and rewrites it in place as ten digits, on failure too. For sub-account
// methods the text may come back moved left with zeros added, and resultFlags_ tells which reading
// passed.
int AccountChecker::CheckAccountNumber(int method, std::string_view bankCode,
                                       std::string& account) {
    c7Flags_ = 0;
    resultFlags_ = 0;
    // Blanks and other characters inside the account count as zeros.
    const Digits given = normalised(account);
    const auto blz = bankDigits(bankCode);
    const int64_t value = valueOf(given);

    int r = run(method, given, blz);
    // Too short to carry anything to check.
    if (method == 9 ? value < 1 : value < 10)
        r = kAccountInvalid;
    if (r < 0) {
        textInto(given, account);
        return kAccountInvalid;
    }
    if (!isSubAccountMethod(method)) {
        textInto(given, account);
        return kAccountValid;
    }

    // Saved now, because the run on the shifted account overwrites passedAsGiven_.
    bool asGiven = passedAsGiven_;
    bool completed = false;
    const int zeros = method == 50 ? 3 : 2;
    // The limits guarantee that the shift drops only zeros: below 100000000 two places are free,
    // below 1000000 four are, and method 50 needs three.
    const int64_t limit = method == 50 ? 1000000 : 100000000;
    Digits last = given;
    if (value < limit) {
        last = shifted(given, zeros);
        r = run(method, last, blz);
        // The moved account must pass where it now stands. A pass that needed a further shift
        // inside the rule does not count as a completion.
        if (r >= 0 && passedAsGiven_) {
            r = kAccountCompleted;
            completed = true;
        }
    }
    if (method == M('C', 7) && (c7Flags_ & kC7Variant3) != 0) {
        // Variant 3 (method 06) takes the account as it stands: no completion.
        resultFlags_ |= kPassedC7Variant3;
        asGiven = true;
        completed = false;
    }
    if (asGiven)
        resultFlags_ |= kPassedAsGiven;
    if (completed)
        resultFlags_ |= kPassedCompleted;
    // If the account passes as given, its text stays unmoved. When the completed form passes as
    // well, the result is ambiguous and the caller has to decide.
    if (asGiven) {
        textInto(given, account);
        return completed ? kAccountAmbiguous : kAccountValid;
    }
    textInto(last, account);
    if (r == kAccountCompleted) {
        // The completed account must pass on its own as well.
        int again = run(method, last, blz);
        // A result other than valid replaces the completed status, so the caller sees why the
        // second look failed.
        if (again != kCheckValid)
            r = again;
    }
    // An account that cannot be checked is reported as valid, since there is nothing to hold
    // against it.
    if (r == kCheckNotCheckable || r == kCheckUnknownMethod)
        r = kAccountValid;
    return r;
}

}  // namespace ymo::converter
