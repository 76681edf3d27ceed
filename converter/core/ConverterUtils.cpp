/*
 * Supplies the byte-level groundwork for payment conversion: cleaning and aligning single-byte
 * ANSI text, parsing and printing numbers and dates, looking up files, and holding the country
 * setting. Dates pass through one day number with 01.01.1600 as day 0: DateTextToDay checks a text
 * and turns it into that number, and DayToDateText and DayToDottedDate print it. File lookups by
 * name or mask go through findEntries, which makes them independent of upper and lower case. Bad
 * input is mostly answered with a plain value such as 0, an empty text, blanks or kInvalidDay, so
 * callers must treat those values as possible failures. The state kept between calls is
 * g_countryMode, which has to be set before CountryParameter is asked.
 */
#include "converter/core/ConverterUtils.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "platform/ini/IniFile.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

// The German letters as single bytes of the Windows ANSI code page. The text functions compare
// bytes, so UTF-8 text, with two bytes per umlaut, would not match.
constexpr unsigned char kAe = 0xE4, kOe = 0xF6, kUe = 0xFC, kAeU = 0xC4, kOeU = 0xD6, kUeU = 0xDC,
                        kSz = 0xDF;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isTrimChar(unsigned char c) {
    return c == 0 || c == ' ' || (c >= 9 && c <= 13);
}

// The month must be 1 to 12, since it indexes the table directly; DateTextToDay tests it first. By
// the leap rule February 2000 has 29 days and February 1900 has 28.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// Days from 0000-03-01 style civil algorithm; offset so that 01.01.1600 is day 0.
constexpr long long civilToDays(long long y, unsigned m, unsigned d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year, where it shifts no other month.
    y -= m <= 2;
    // An era is 400 years or 146097 days. The subtraction for negative years makes the division
    // round down instead of towards zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0, and (153 * month + 2) / 5 gives the days before it: April is month 1,
    // 155 / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe);
}

constexpr long long kDay1600 = civilToDays(1600, 1, 1);

// Mode 1 selects the Austrian values in CountryParameter, any other value the German ones. It
// applies to the whole process, so a change affects every later query.
uint8_t g_countryMode = 0;

// Groups the digits left of the comma in threes with points.
std::string groupThousands(const std::string& plain) {
    // A minus sign is kept out of the grouping, so "-123456,7" becomes "-123.456,7" and not
    // "-.123.456,7".
    size_t start = (!plain.empty() && plain[0] == '-') ? 1 : 0;
    size_t comma = plain.find(',');
    if (comma == std::string::npos)
        comma = plain.size();
    std::string intPart = plain.substr(start, comma - start);
    std::string grouped;
    int count = 0;
    for (size_t i = intPart.size(); i > 0; --i) {
        grouped.insert(grouped.begin(), intPart[i - 1]);
        // The number is built from its right end; i > 1 prevents a point in front of the first
        // digit when the digit count is a multiple of three.
        if (++count % 3 == 0 && i > 1)
            grouped.insert(grouped.begin(), '.');
    }
    return plain.substr(0, start) + grouped + plain.substr(comma);
}

// A width of 0 or less means no fixed width. A number that does not fit is replaced by a row of
// "$", because cutting it would leave a wrong but believable amount: "123,45" in width 4 gives
// "$$$$".
std::string fitWidth(const std::string& s, int width) {
    if (width <= 0)
        return s;
    if (static_cast<int>(s.size()) > width)
        return std::string(width, '$');
    return std::string(width - s.size(), ' ') + s;
}

}  // namespace

// ---------------------------------------------------------------- text

std::string_view TrimTextView(std::string_view s) {
    // A text that sorts at or below a row of blanks of its length (all blanks,
    // or a control character before the first other character) is empty.
    size_t first = s.find_first_not_of(' ');
    // The control character test comes before any trimming, so "\tabc" yields an empty text and
    // not "abc". The empty view still points into s.
    if (first == std::string_view::npos || static_cast<unsigned char>(s[first]) < ' ')
        return s.substr(0, 0);
    // After the test above only blanks can be left to remove at the front; at the end line breaks,
    // tabs and NUL bytes go too, so " abc\r\n" becomes "abc". The result is a view and lives no
    // longer than the text behind s.
    size_t b = 0, e = s.size();
    while (b < e && isTrimChar(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isTrimChar(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string CutText(std::string_view s, size_t n) {
    return std::string(s.substr(0, n));
}

std::string TrimText(std::string_view s) {
    return std::string(TrimTextView(s));
}

std::string UpperCaseDE(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        ch = UpperCaseCharDE(ch);
    return r;
}

std::string KeepPrintableChars(std::string_view s) {
    std::string r;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Besides printable ASCII, the tab and the German letters, codes 21 and 132 pass. 132 is
        // 0x84, which umlautReplacement later turns into "ae".
        bool keep = c == 9 || (c >= 32 && c <= 126) || c == kAe || c == kOe || c == kUe ||
                    c == kAeU || c == kOeU || c == kUeU || c == kSz || c == 21 || c == 132;
        if (keep)
            r += ch;
    }
    return r;
}

// Small letters and umlauts are dropped, not converted: "Müller" leaves just "M". A caller that
// wants to keep them must replace umlauts and convert to capitals first.
std::string KeepDtaCharacters(std::string_view s) {
    static const std::string_view allowed = " $%&*+,-./";
    std::string r;
    for (char c : s) {
        if (isDigit(c) || (c >= 'A' && c <= 'Z') || allowed.find(c) != std::string_view::npos)
            r += c;
    }
    return r;
}

namespace {
// Knows each letter by its ANSI code and by its OEM code, so texts from either code page work.
// Every replacement has exactly two characters, on which appendReplacedUmlauts relies when it
// copies a fixed length; a null pointer means the character stays.
const char* umlautReplacement(unsigned char c) {
    switch (c) {
        case kAe:
        case 0x84:
            return "ae";
        case kOe:
        case 0x94:
            return "oe";
        case kUe:
        case 0x81:
            return "ue";
        case kAeU:
        case 0x8E:
            return "Ae";
        case kOeU:
        case 0x99:
            return "Oe";
        case kUeU:
        case 0x9A:
            return "Ue";
        case kSz:
        case 0xE1:  // ß of the OEM code pages
            return "ss";
        default:
            return nullptr;
    }
}

// In the German 7-bit code of DIN 66003 these ASCII positions hold the umlauts and ß. The table
// suits only texts in that code, as it also rewrites real brackets, bars and tildes.
const char* dinReplacement(char c) {
    switch (c) {
        case '[':
            return "Ae";
        case '\\':
            return "Oe";
        case ']':
            return "Ue";
        case '{':
            return "ae";
        case '|':
            return "oe";
        case '}':
            return "ue";
        case '~':
            return "ss";
        default:
            return nullptr;
    }
}

void appendReplacedUmlauts(std::string& r, std::string_view s, bool din) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The limit counts characters read, not written; the output may already be longer, because
        // each replaced letter grows by one.
        if (i >= 250) {  // fields of the payment formats are short: a tail past 250 stays as it is
            r.append(s.data() + i, s.size() - i);
            return;
        }
        // The DIN table is asked only when the first one has no answer. The two share no
        // character, so the order does not change the result.
        const char* rep = umlautReplacement(static_cast<unsigned char>(s[i]));
        if (rep == nullptr && din)
            rep = dinReplacement(s[i]);
        if (rep != nullptr)
            r.append(rep, 2);
        else
            r += s[i];
    }
}

std::string replaceUmlautsImpl(std::string_view s, bool din) {
    std::string r;
    // Eight extra bytes leave room for eight replaced letters before the text has to be
    // reallocated.
    r.reserve(s.size() + 8);
    appendReplacedUmlauts(r, s, din);
    return r;
}
}  // namespace

const char* UmlautReplacement(char c) {
    return umlautReplacement(static_cast<unsigned char>(c));
}

// Adds to what out already holds; the caller clears it when a fresh text is wanted.
void AppendReplacedUmlauts(std::string& out, std::string_view s) {
    appendReplacedUmlauts(out, s, false);
}

std::string ReplaceUmlauts(std::string_view s) {
    return replaceUmlautsImpl(s, false);
}
std::string ReplaceUmlautsDin(std::string_view s) {
    return replaceUmlautsImpl(s, true);
}

// Maps one byte to one byte, so lengths and column positions stay the same. Ä, Ö, Ü, their small
// forms and ß are left alone on purpose of the ranges below, which lets ReplaceUmlauts still find
// them afterwards.
char ReplaceAccentChar(char ch, int mode) {
    unsigned char c = static_cast<unsigned char>(ch);
    // No accented letter of the code page ranges handled here lies below 0xC0; the only change
    // there is "&" to "+" in mode 1.
    if (c < 0xC0)
        return mode == 1 && c == '&' ? '+' : ch;
    char base = 0;
    // The range ends at 0xC3 because 0xC4 is Ä; the ranges for O, U and their small letters stop
    // short of the umlauts in the same way.
    if (c <= 0xC3)
        base = 'A';
    else if (c == 0xC7)
        base = 'C';
    else if (c >= 0xC8 && c <= 0xCA)
        base = 'E';
    else if (c >= 0xCC && c <= 0xCF)
        base = 'I';
    else if (c == 0xD1)
        base = 'N';
    else if (c >= 0xD2 && c <= 0xD5)
        base = 'O';
    else if (c >= 0xD9 && c <= 0xDB)
        base = 'U';
    else if (c == 0xDD)
        base = 'Y';
    else if (c >= 0xE0 && c <= 0xE3)
        base = 'a';
    else if (c == 0xE7)
        base = 'c';
    else if (c >= 0xE8 && c <= 0xEA)
        base = 'e';
    else if (c >= 0xEC && c <= 0xEF)
        base = 'i';
    else if (c == 0xF1)
        base = 'n';
    else if (c >= 0xF2 && c <= 0xF5)
        base = 'o';
    else if (c >= 0xF9 && c <= 0xFB)
        base = 'u';
    else if (c == 0xFD)
        base = 'y';
    return base != 0 ? base : ch;
}

std::string ReplaceAccents(std::string_view s, int mode) {
    std::string r(s);
    for (char& ch : r)
        ch = ReplaceAccentChar(ch, mode);
    return r;
}

std::string CollapseSpaces(std::string_view s, bool trimFirst) {
    // The trimmed copy must outlive the view taken of it in the next step. Without trimming, a run
    // of blanks at either end still shrinks to one blank.
    std::string t = trimFirst ? TrimText(s) : std::string();
    std::string_view in = trimFirst ? std::string_view(t) : s;
    std::string r;
    CollapseSpacesInto(in, r);
    return r;
}

// The input must not be a view of out, because out is resized before the input is read. The result
// is never longer than the input, so one resize at the start is enough and the second cuts off the
// rest: "a   b" shrinks from 5 to 3.
void CollapseSpacesInto(std::string_view in, std::string& out) {
    // Every run of blanks becomes one blank.
    out.resize(in.size());
    char* o = out.data();
    const char* const first = o;
    for (char c : in) {
        // Compares with the last character written, not the last one read, so a run of any length
        // leaves one blank. Tabs are not treated as blanks.
        if (c == ' ' && o != first && o[-1] == ' ')
            continue;
        *o++ = c;
    }
    out.resize(static_cast<size_t>(o - first));
}

std::string DeleteChar(char c, std::string_view s) {
    std::string r;
    for (char x : s)
        if (x != c)
            r += x;
    return r;
}

std::string DeleteCharsInSet(std::string_view s, std::string_view set) {
    std::string r;
    for (char x : s)
        if (set.find(x) == std::string_view::npos)
            r += x;
    return r;
}

std::string ReplaceChar(std::string_view s, char from, char to) {
    std::string r(s);
    std::replace(r.begin(), r.end(), from, to);
    return r;
}

// Only the first 80 characters are used; a longer text comes back cut to 80.
std::string SpacesToZeros(std::string_view s) {
    return ReplaceChar(s.substr(0, 80), ' ', '0');
}

// Zeros are skipped along with letters and signs, since the search stops at 1 to 9: "DE 0012A"
// gives "12A". Without such a digit the result is empty.
std::string StripToFirstDigit(std::string_view s) {
    std::string r = TrimText(s.substr(0, 35));
    size_t i = 0;
    while (i < r.size() && !(r[i] >= '1' && r[i] <= '9'))
        ++i;
    return r.substr(i);
}

// The result has exactly the given width, longer text being cut at the right. DmyToYmd and
// DmyToDotted depend on this when they take fixed positions from it.
std::string AlignText(std::string_view s, int width, char alignment) {
    if (width <= 0)
        return {};
    std::string t = CutText(s, static_cast<size_t>(width));
    size_t pad = static_cast<size_t>(width) - t.size();
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(alignment)));
    if (a == 'C' || a == 'Z') {
        // With an odd number of blanks the extra one goes to the right: 3 blanks become 1 on the
        // left and 2 on the right.
        size_t left = pad / 2;
        return std::string(left, ' ') + t + std::string(pad - left, ' ');
    }
    if (a == 'R')
        return std::string(pad, ' ') + t;
    return t + std::string(pad, ' ');
}

std::string CharString(int count, char c) {
    return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string BlankString(int count) {
    return CharString(count, ' ');
}

// ---------------------------------------------------------------- numbers

namespace {
// The trimmed text right-aligned in the width, everything but digits (the
// padding included) as "0".
std::string digitsRightAligned(std::string_view s, size_t width) {
    // The cut comes first, so the trimmed text cannot exceed the width and the start position
    // below cannot become negative. "12-34" in width 10 gives "0000012034": the dash keeps its
    // place as a zero.
    const std::string_view t = TrimTextView(s.substr(0, width));
    std::string r(width, '0');
    char* out = r.data() + (width - t.size());
    for (char c : t)
        *out++ = isDigit(c) ? c : '0';
    return r;
}
}  // namespace

std::string AccountTo10Digits(std::string_view s) {
    return digitsRightAligned(s, 10);
}
std::string NumberTo11Digits(std::string_view s) {
    return digitsRightAligned(s, 11);
}

// Reads a signed decimal number, or a hexadecimal one after "$" or "0x". Leading blanks are
// allowed, but any other stray character, a trailing blank included, makes the result 0, so
// callers trim first and cannot tell a bad text from a real zero.
int64_t StrToInt64Def0(std::string_view sv) {
    std::string_view s = sv.substr(0, 80);
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return 0;
    unsigned long long v = 0;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
    // v * base + d stays within the limit while v is below limit / base, or
    // equal to it with d at most limit % base.
    const unsigned long long most = limit / static_cast<unsigned long long>(base);
    const unsigned long long rest = limit % static_cast<unsigned long long>(base);
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (isDigit(c))
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // Tested before the multiplication, because afterwards the excess would no longer be
        // visible. In base 10 most is 922337203685477580 and rest is 7, or 8 for negative numbers;
        // one digit too many gives 0, not the largest value.
        if (v > most || (v == most && static_cast<unsigned long long>(d) > rest))
            return 0;
        v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
    }
    // The smallest value is returned directly, as its positive counterpart does not fit into
    // int64_t and could not be negated.
    if (neg)
        return v == 9223372036854775808ULL ? INT64_MIN : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

double TextToAmount(std::string_view sv) {
    std::string s(sv.substr(0, 80));
    for (char& c : s) {
        // A comma turns into the decimal point, and other foreign characters turn into blanks that
        // are trimmed at the ends: "EUR 12,50" gives 12.5. Since a second point is refused below,
        // "1.234,56" gives 0.
        if (c == ',')
            c = '.';
        if (!isDigit(c) && c != '-' && c != '.')
            c = ' ';
    }
    s = TrimText(s);
    if (s.empty())
        return 0;
    // The whole rest must be one number (so "1.234.56" or "1 2" give 0).
    size_t i = 0;
    // A minus sign counts only in front; in "5-" the loop meets it as a foreign character and
    // returns 0.
    if (s[i] == '-')
        ++i;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i]))
            digits = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return 0;
    }
    // Catches texts made of signs alone, such as "-" or ".".
    if (!digits)
        return 0;
    return std::strtod(s.c_str(), nullptr);
}

std::string FormatNumber(int width, int decimals, int mode, double value) {
    if (decimals < 0)
        decimals = 0;
    char buf[512];
    // A double has at most 309 digits before the point, so the buffer holds any value with up to
    // 200 decimals.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s(buf);
    if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos))
        s.erase(0, 1);  // the formats write no sign for a value that rounds to zero
    // The comma has to be in place before grouping, since groupThousands takes everything left of
    // the comma as the whole part and inserts points itself.
    std::replace(s.begin(), s.end(), '.', ',');
    if (mode == 1)
        s = groupThousands(s);
    return fitWidth(s, width);
}

std::string FormatCents(int width, int mode, int64_t cents) {
    bool neg = cents < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value a
    // signed type cannot hold.
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(cents)
                               : static_cast<unsigned long long>(cents);
    // Digits of the whole part, lowest first.
    char digits[24];
    int n = 0;
    unsigned long long whole = a / 100;
    // Runs at least once, so amounts below one unit get their leading zero: 5 cents become "0,05".
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    char buf[48];
    size_t len = 0;
    if (neg)
        buf[len++] = '-';
    for (int i = n - 1; i >= 0; --i) {
        buf[len++] = digits[i];
        // i is the number of digits still to come, so a point is set when a multiple of three
        // remains: 123456789 cents print as "1.234.567,89".
        if (mode == 1 && i > 0 && i % 3 == 0)
            buf[len++] = '.';  // thousands grouped with points
    }
    buf[len++] = ',';
    buf[len++] = static_cast<char>('0' + a % 100 / 10);
    buf[len++] = static_cast<char>('0' + a % 10);
    if (width <= 0)
        return std::string(buf, len);
    if (len > static_cast<size_t>(width))
        return std::string(static_cast<size_t>(width), '$');
    std::string s(static_cast<size_t>(width) - len, ' ');
    s.append(buf, len);
    return s;
}

// Unlike FormatCents with a width, an amount too long for the column is printed in full and widens
// it, instead of turning into "$" signs.
std::string FormatAmountColumn(int width, int64_t cents) {
    std::string s = FormatCents(0, 1, cents);
    if (s.size() < static_cast<size_t>(width))
        s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

// True when each bit of the first pair is also set in the second; an empty first set is therefore
// contained in any other.
bool BitsContained(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
    return (low1 & low2) == low1 && (high1 & high2) == high1;
}

// Each day gets a block of 86401 numbers and the second of the day picks one within it, so blocks
// of different days do not overlap.
int32_t UniqueNumber() {
    long long v =
        static_cast<long long>(todayDayNumber() - 142984) * 86401 + secondsSinceMidnight();
    if (v >= 2147483647LL || v < 0) {
        std::mt19937 gen(std::random_device{}());
        std::uniform_int_distribution<int> dist(0, 64999);
        // The fallback for a day count out of range. Its largest result is 64999 * 32768 + 64999 =
        // 2129952231, which still fits into int32_t.
        return dist(gen) * 32768 + dist(gen);
    }
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- dates

int DayNumberOf(int year, int month, int day) {
    // Does not check the date; DateTextToDay does so before calling. 02.01.1600 gives 1, and
    // 01.01.1601 gives 366 because 1600 is a leap year.
    return static_cast<int>(
        civilToDays(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDay1600);
}

void DateOfDayNumber(int dayNumber, int& year, int& month, int& day) {
    // civilToDays counts from 1 March of year 0, so the inverse needs no shift.
    long long z = dayNumber + kDay1600;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days of the 4, 100 and 400 year cycles, so that the
    // division by 365 gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Reverses the month formula of civilToDays; mp counts from March, so 0 to 9 stand for March
    // to December, 10 and 11 for January and February.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted to the year before, so the calendar year is one higher.
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Expects day, month and four-digit year without separators and ignores whatever follows the
// eighth character.
int DateTextToDay(std::string_view s) {
    if (s.size() < 8)
        return kInvalidDay;
    for (size_t i = 0; i < 8; ++i)
        if (!isDigit(s[i]))
            return kInvalidDay;
    int d = (s[0] - '0') * 10 + (s[1] - '0');
    int m = (s[2] - '0') * 10 + (s[3] - '0');
    int y = (s[4] - '0') * 1000 + (s[5] - '0') * 100 + (s[6] - '0') * 10 + (s[7] - '0');
    // The month is tested before daysInMonth uses it as an index. Years from 1600 on keep the day
    // number from going negative.
    if (y < 1600 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return kInvalidDay;
    return DayNumberOf(y, m, d);
}

// Small numbers are taken as short days counted from 01.01.1900, which is day 109573: short day
// 36524 gives 146097, the 01.01.2000. The bound 102267 is 31.12.1879, so long day numbers start to
// be taken as they are with 01.01.1880. Short days above 65535 wrap round to their low 16 bits.
int ExpandShortDay(int day) {
    if (day >= 1 && day <= 102267)
        return (day & 0xFFFF) + 109573;
    return day;
}

// The empty day counts as valid; code that needs a real date must rule out kEmptyDay itself.
bool IsValidDay(int day) {
    if (day == kEmptyDay)
        return true;
    if (day <= 0 || day > kLastValidDay)
        return false;
    // Short days are expanded before the comparison, otherwise they would all seem to lie before
    // the first valid day.
    return ExpandShortDay(day) >= kFirstValidDay;
}

// Writes exactly eight characters without a closing NUL. The empty day prints as zeros and an
// invalid one as blanks, and DateTextToDay reads both back as kInvalidDay.
void DayToDateText(int day, char out[8]) {
    if (day == kEmptyDay) {
        std::memset(out, '0', 8);
        return;
    }
    if (!IsValidDay(day)) {
        std::memset(out, ' ', 8);
        return;
    }
    int y, m, d;
    // A valid day lies between 1880 and 3999: two digits of day and month,
    // four of the year.
    DateOfDayNumber(ExpandShortDay(day), y, m, d);
    out[0] = static_cast<char>('0' + d / 10);
    out[1] = static_cast<char>('0' + d % 10);
    out[2] = static_cast<char>('0' + m / 10);
    out[3] = static_cast<char>('0' + m % 10);
    out[4] = static_cast<char>('0' + y / 1000);
    out[5] = static_cast<char>('0' + y / 100 % 10);
    out[6] = static_cast<char>('0' + y / 10 % 10);
    out[7] = static_cast<char>('0' + y % 10);
}

std::string DayToDateText(int day) {
    char text[8];
    DayToDateText(day, text);
    return std::string(text, 8);
}

std::string DayToDottedDate(int day) {
    if (day == kEmptyDay)
        return "00.00.0000";
    if (day < kEmptyDay || day > kLastValidDay)
        return std::string(10, ' ');
    if (ExpandShortDay(day) < kFirstValidDay)
        return std::string(10, ' ');
    return DmyToDotted(DayToDateText(day));
}

std::string DmyToYmd(std::string_view s) {
    // Padding to eight characters keeps the positions below within the text even for short input.
    // "31122024" becomes "20241231".
    std::string t = AlignText(s, 8, 'L');
    return t.substr(4, 4) + t.substr(2, 2) + t.substr(0, 2);
}

std::string DmyToDotted(std::string_view s) {
    // Blanks count as missing leading zeros: " 1 22024" becomes "01.02.2024".
    std::string t = ReplaceChar(AlignText(s, 8, 'L'), ' ', '0');
    return t.substr(0, 2) + "." + t.substr(2, 2) + "." + t.substr(4, 4);
}

std::string NormalizeDateText(std::string_view sv) {
    // Eight digits are already what the rest would make of them.
    if (sv.size() == 8 && std::all_of(sv.begin(), sv.end(), isDigit))
        return std::string(sv);
    // Makes day, month and year without points from a dotted date: "1.2.2024" is read as " 1", "
    // 2" and "2024" and ends as "01022024". Whether such a date exists is not checked here;
    // DateTextToDay does that.
    std::string s(sv.substr(0, 10));
    std::string r;
    for (int part = 0; part < 2; ++part) {
        size_t pos = s.find('.');
        if (pos == std::string::npos)
            break;
        // Right alignment puts the blank in front of a one-digit part, where it later becomes the
        // leading zero.
        r += AlignText(TrimText(s.substr(0, pos)), 2, 'R');
        s = s.substr(pos + 1);
    }
    r += s;
    r = ReplaceChar(r, ' ', '0');
    r = DeleteCharsInSet(r, " .");
    r = TrimText(r.substr(0, std::min<size_t>(8, r.size())));
    if (r.size() == 6) {
        // The century of a two-digit year: the hundred years that end 25 years
        // after today (today 2000: 26..99 -> 19xx, 00..25 -> 20xx).
        int yy = StrToInt64Def0(r.substr(4, 2)) % 100;
        // With 2024 as the current year the pivot is 2049: 49 becomes 2049, while 50 would give
        // 2050 and is moved back to 1950.
        int pivot = currentClock().now().year + 25;
        int year = (pivot / 100) * 100 + yy;
        if (year > pivot)
            year -= 100;
        char cent[8];
        std::snprintf(cent, sizeof cent, "%02d", (year / 100) % 100);
        // The century goes between month and two-digit year, so "010224" becomes "01022024".
        r.insert(4, cent);
    }
    return r;
}

bool IsValidTimeOfDay(int seconds) {
    return seconds >= 0 && seconds <= 86399;
}

// Prints hours, a colon, minutes, a point and seconds: 3661 gives "01:01.01". 86400 is no longer a
// time of day and gives an empty text.
std::string TimeToText(int seconds) {
    if (!IsValidTimeOfDay(seconds))
        return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d.%02d", seconds / 3600, (seconds / 60) % 60,
                  seconds % 60);
    return buf;
}

// Returns day first, then month. Kind 1 gives Easter by the Julian calendar in Julian dates, kind
// 2 the same feast as a Gregorian date, and any other kind Gregorian Easter: for 2024 these are
// 22.04., 05.05. and 31.03.
std::pair<int, int> EasterDate(int year, int calendarKind) {
    if (calendarKind == 1 || calendarKind == 2) {
        int a = year % 4, b = year % 7, c = year % 19;
        int d = (19 * c + 15) % 30;
        int e = (2 * a + 4 * b - d + 34) % 7;
        int month = (d + e + 114) / 31;
        int day = (d + e + 114) % 31 + 1;
        if (calendarKind == 2) {
            // The distance between the calendars grows in three of four century years. For 2024 it
            // is 20 - 5 - 2 = 13, so 22 April becomes day 35 of April, which the loop carries over
            // to 5 May.
            int shift = year <= 1600 ? 10 : year / 100 - year / 400 - 2;
            day += shift;
            while (day > daysInMonth(year, month)) {
                day -= daysInMonth(year, month);
                ++month;
            }
        }
        return {day, month};
    }
    int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3;
    int h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4;
    int l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int month = (h + l - 7 * m + 114) / 31;
    int day = (h + l - 7 * m + 114) % 31 + 1;
    return {day, month};
}

// ---------------------------------------------------------------- files

namespace {
// Resolves a name or mask into matching entries of its folder; names of the
// original are case-insensitive, so the match is too.
std::vector<fs::path> findEntries(std::string_view nameOrMask) {
    std::vector<fs::path> found;
    if (TrimText(nameOrMask).empty())
        return found;
    fs::path p = ansiPath(nameOrMask);
    fs::path dir = p.parent_path();
    std::string pattern = p.filename().string();
    if (pattern.empty())
        return found;
    std::error_code ec;
    bool mask = pattern.find_first_of("*?") != std::string::npos;
    if (!mask) {
        fs::path direct = dir.empty() ? fs::path(pattern) : dir / pattern;
        // An exact match wins without reading the folder. Only when it fails, or for a mask, are
        // all entries compared without regard to case, and then several names may match.
        if (fs::exists(direct, ec)) {
            found.push_back(direct);
            return found;
        }
    }
    fs::path searchDir = dir.empty() ? fs::path(".") : dir;
    // A missing or unreadable folder ends the loop through ec without an exception; the result
    // then holds what was found so far. Subfolders are reported like files, so callers that touch
    // files must test the type.
    for (fs::directory_iterator it(searchDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            found.push_back(dir.empty() ? fs::path(name) : dir / name);
    }
    // Directories are read in no fixed order; sorting makes sure that callers taking the first
    // entry get the same one each time.
    std::sort(found.begin(), found.end());
    return found;
}

// Compares whole path components after resolving links and "..", so "/work2" does not count as
// lying in "/work". The folder itself counts as inside, and a path that cannot be resolved does
// not.
bool insideFolder(const fs::path& candidate, const fs::path& folder) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(candidate, ec);
    if (ec)
        return false;
    fs::path f = fs::weakly_canonical(folder, ec);
    if (ec || f.empty())
        return false;
    auto ci = c.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++ci) {
        if (fi->empty())
            continue;  // trailing separator
        if (ci == c.end() || *ci != *fi)
            return false;
    }
    return true;
}
}  // namespace

// Looks for the signature of a local file header at the start. A file of fewer than four bytes is
// no archive here, nor is an empty archive, which starts with a different record.
bool IsZipFile(std::string_view fileName) {
    std::ifstream in(ansiPath(fileName), std::ios::binary);
    char b[4];
    if (!in.read(b, 4))
        return false;
    return b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4;
}

bool FileExistsFind(std::string_view nameOrMask) {
    return !findEntries(nameOrMask).empty();
}

// Uses the first match. 0 stands for a missing file, a failed query and an empty file alike.
int64_t FileSizeByName(std::string_view fileName) {
    auto entries = findEntries(fileName);
    if (entries.empty())
        return 0;
    std::error_code ec;
    auto size = fs::file_size(entries.front(), ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

void DeleteFileIfExists(std::string_view fileName) {
    for (const auto& p : findEntries(fileName)) {
        std::error_code ec;
        // fs::remove would also delete an empty folder, hence the test. Just the first match is
        // handled, even for a mask, and a failure is not reported.
        if (!fs::is_directory(p, ec))
            fs::remove(p, ec);
        break;
    }
}

// Deletes only when the mask's folder is one of the work folders or lies below one. With an empty
// list, or only empty paths in it, nothing is deleted. The result counts files actually removed.
int DeleteFilesInFolder(std::string_view maskWithFolder, const std::vector<fs::path>& workFolders) {
    fs::path mask = ansiPath(maskWithFolder);
    fs::path folder = mask.parent_path().empty() ? fs::path(".") : mask.parent_path();
    bool allowed = false;
    for (const auto& wf : workFolders)
        if (!wf.empty() && insideFolder(folder, wf))
            allowed = true;
    if (!allowed)
        return 0;
    int n = 0;
    for (const auto& p : findEntries(maskWithFolder)) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && fs::remove(p, ec))
            ++n;
    }
    return n;
}

std::string IncludeBackslash(std::string_view path) {
    std::string p(path);
    // An empty path must stay empty; with a separator added, the current folder would turn into
    // the root.
    if (TrimText(p).empty())
        return p;
    if (p.back() != '/' && p.back() != '\\')
        p += kPathSeparator;
    return p;
}

std::string ExcludeBackslash(std::string_view path) {
    std::string p(path);
    // The root ("/") keeps its separator, as "C:\" does on Windows.
    if (p.size() >= 2 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    return p;
}

bool CreatePath(std::string_view path) {
    if (TrimText(path).empty())
        return false;
    fs::path p = ansiPath(path);
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return true;
    fs::create_directories(p, ec);
    // A folder that could not be made (access denied included) is a failure.
    return !ec && fs::is_directory(p, ec);
}

bool CanWriteToFolder(std::string_view folder) {
    // The probe gets a name no other process can pick at the same moment
    // (created exclusively), so two runs testing one folder never remove each
    // other's probe and fail the test.
    std::string pattern = ansiPath(IncludeBackslash(folder) + "Xyyz").string() + "XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return false;
    const char zeros[4] = {0, 0, 0, 0};
    bool ok = ::write(fd, zeros, 4) == 4;
    // close stands before ok in the condition so that it runs even after a failed write;
    // fs::remove below is placed first for the same reason, so no probe is left behind.
    ok = (::close(fd) == 0) && ok;
    std::error_code ec;
    ok = fs::remove(fs::path(buf.data()), ec) && ok;
    return ok;
}

std::string UniqueFileName(std::string_view folder, std::string_view base,
                           std::string_view extension, bool nameOnly) {
    std::string b = CutText(base, 30);
    std::string e = CutText(extension, 3);
    std::string dir = IncludeBackslash(folder);
    // Starts at 0 on each call and takes the first free number, as in "ABC00000000.TXT". No file
    // is created, so until the caller creates it, a further call returns the same name.
    for (int counter = 0; counter <= 99999998; ++counter) {
        char num[16];
        std::snprintf(num, sizeof num, "%08d", counter);
        std::string name = b + num + "." + e;
        std::error_code ec;
        if (!fs::exists(ansiPath(dir + name), ec))
            return nameOnly ? name : dir + name;
    }
    // Reached when every number is taken; callers have to expect an empty name.
    return {};
}

bool IsDriveReady(char) {
    // No drive letters here: every path lies in the one file tree.
    return true;
}

std::string ExtractFileDir(std::string_view path) {
    size_t pos = path.find_last_of("/\\");
    if (pos == std::string_view::npos)
        return {};
    // A file directly below the root keeps the separator as its folder, so "/a" gives "/" and not
    // an empty text, which would mean no folder at all.
    if (pos == 0)
        return std::string(1, path[0]);
    return std::string(path.substr(0, pos));
}

std::string ExtractFileName(std::string_view path) {
    size_t pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
    std::string n(name);
    size_t sep = n.find_last_of("/\\");
    size_t dot = n.find_last_of('.');
    // A point counts as the start of an extension only behind the last separator: "a.b/c" with
    // "txt" becomes "a.b/c.txt". The new extension is passed without its point.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        n.erase(dot);
    return n + "." + std::string(ext);
}

// ---------------------------------------------------------------- country

uint8_t CountryMode() {
    return g_countryMode;
}
void SetCountryMode(uint8_t mode) {
    g_countryMode = mode;
}

void SetCountryByBankCode(std::string_view bankCode) {
    int64_t v = StrToInt64Def0(TrimText(bankCode.substr(0, 8)));
    // The value decides, not the length: "00012345" selects Austria like "12345", an eight-digit
    // code such as "10000000" selects Germany. An empty or non-numeric text reads as 0 and also
    // ends in mode 0.
    g_countryMode = (v >= 1 && v <= 99999) ? 1 : 0;
}

// The type held by the result depends on the selector: text for 0, 5 and 8, a bool for 3 and 4, an
// int for the other known ones. Callers must ask for the matching type.
CountryValue CountryParameter(int selector) {
    bool at = g_countryMode == 1;
    switch (selector) {
        case 0:
            return std::string(at ? "AT" : "DE");
        case 1:
            return at ? 5 : 8;
        case 2:
            return at ? 4 : 5;
        case 3:
            return !at;
        case 4:
            return at;
        case 5:
            return std::string(at ? "BLZAT" : "BLZ");
        case 6:
            return at ? 33 : 30;
        case 7:
            return at ? 34 : 31;
        case 8:
            return std::string(at ? "PLZAT" : "PLZDE");
        case 9:
            return at ? 10000 : 10000000;
        case 10:
            return at ? 20 : 22;
        default:
            // An unknown selector gives the empty alternative, which callers can tell apart from a
            // real 0 or false.
            return std::monostate{};
    }
}

std::string ReadRegIniString(const IniFile* store, std::string_view section,
                             std::string_view valueName, std::string_view defaultText) {
    // Without a store the result is empty and not the default text; the same holds when reading
    // throws. The default is only handed to readString.
    if (store == nullptr)
        return {};
    try {
        // The texts are cut while still in ANSI, where one byte is one character; cutting after
        // the conversion could split a UTF-8 letter.
        std::string v = store->readString(utf8(CutText(section, 255)), utf8(CutText(valueName, 80)),
                                          utf8(CutText(defaultText, 80)));
        return ansi(v);
    } catch (...) {
        return {};
    }
}

}  // namespace ymo::converter
