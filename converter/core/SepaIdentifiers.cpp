#include "converter/core/SepaIdentifiers.h"

#include <unistd.h>
#include <pugixml.hpp>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <random>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace {

bool isUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isDigitChar(char c) {
    return c >= '0' && c <= '9';
}

std::string twoDigits(int v) {
    if (v >= 0 && v < 100)
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// A random generator seeded once per process from the system's entropy, so that
// two runs started in the same second still draw different numbers.
std::mt19937_64& randomEngine() {
    static std::mt19937_64 engine = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return engine;
}

// Five base-36 characters that differ for every call of the process and, with
// overwhelming probability, from those of any other process. The process id is
// mixed in, so that even a forked copy of a process draws its own tags.
std::string uniqueTag() {
    constexpr uint64_t kRange = 36ULL * 36 * 36 * 36 * 36;
    static const uint64_t base = randomEngine()();
    static std::atomic<uint64_t> calls{0};
    uint64_t start = (base ^ (static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL)) % kRange;
    uint64_t v = (start + calls.fetch_add(1)) % kRange;
    std::string tag(5, '0');
    for (int i = 4; i >= 0; --i) {
        int d = static_cast<int>(v % 36);
        tag[static_cast<size_t>(i)] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        v /= 36;
    }
    return tag;
}

// Remainder by 97 of the digit text that a text with letters stands for
// (A = 10 ... Z = 35); -1 when a character is neither a digit nor A-Z.
int mod97OfText(std::string_view s, int start = 0) {
    // The remainder is taken only when the number nears the top of 64 bits,
    // not for every digit; the result is the same.
    uint64_t r = static_cast<uint64_t>(start);
    for (char c : s) {
        if (r >= (uint64_t{1} << 56))
            r %= 97;
        if (isDigitChar(c)) {
            r = r * 10 + static_cast<uint64_t>(c - '0');
        } else if (isUpperLetter(c)) {
            r = r * 100 + static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return -1;
        }
    }
    return static_cast<int>(r % 97);
}

// The MOD 97-10 test: country and check digits moved to the end.
bool mod97Holds(std::string_view s) {
    if (s.size() < 4)
        return false;
    int rest = mod97OfText(s.substr(4));
    return rest >= 0 && mod97OfText(s.substr(0, 4), rest) == 1;
}

int weekdayOf(int day) {  // 0 Monday ... 6 Sunday
    static const int monday = DayNumberOf(2024, 1, 1);
    return ((day - monday) % 7 + 7) % 7;
}

bool isTargetValid(int day) {
    return day != kEmptyDay && IsValidDay(day);
}

int skipWeekend(int day) {
    while (weekdayOf(day) >= 5)
        ++day;
    return day;
}

}  // namespace

// ------------------------------------------------------------------ identifiers

std::string MakeSepaId(std::string_view prefix, int kind, int32_t& counter) {
    const ClockReading now = currentClock().now();
    const int dayNumber = DayNumberOf(now.year, now.month, now.day);
    const int secs = now.secondsOfDay;
    auto dateAndTime = [&](std::string& date, std::string& hhmm, std::string& p) {
        date = DayToDateText(dayNumber);
        hhmm = twoDigits(secs / 3600) + twoDigits((secs / 60) % 60);
        p.assign(prefix.substr(0, 30));
        if (TrimText(p).empty())
            p = "Kennung";
    };

    if (kind == kSepaIdMessage) {
        // The counter-less message identification gets the seconds and a tag that
        // differs per document; the prefix gives way so that both fit into 35.
        std::string date, hhmm, p;
        dateAndTime(date, hhmm, p);
        std::string tail = "-Msg" + date + "-" + hhmm + twoDigits(secs % 60) + "-" + uniqueTag();
        std::string head = ToSepaText(p).substr(0, 35 - tail.size());
        if (head.empty())
            head = "Kennung";
        return ToSepaText(head + tail).substr(0, 35);
    }

    // A job makes one identifier per payment, all with the same text before
    // the counter until the minute changes; that text is cleaned once. The
    // counter's digits and its "-" are in the SEPA set and end the text, so
    // cleaning the whole gives the cleaned head followed by the digits.
    struct Head {
        std::string prefix;
        int kind = 0, dayNumber = 0, minute = -1;
        std::string text;  // cleaned, up to and with the "-" before the counter
    };
    thread_local Head head;
    const std::string_view cutPrefix = prefix.substr(0, 30);
    if (head.kind != kind || head.dayNumber != dayNumber || head.minute != secs / 60 ||
        head.prefix != cutPrefix) {
        std::string date, hhmm, p;
        dateAndTime(date, hhmm, p);
        std::string text = p + "-";
        if (kind == kSepaIdEndToEnd)
            text += "EtE";
        else if (kind == kSepaIdPaymentInfo)
            text += "PmInf";
        text += date + "-" + hhmm + "-";
        head.text = ToSepaText(text);
        head.prefix.assign(cutPrefix);
        head.kind = kind;
        head.dayNumber = dayNumber;
        head.minute = secs / 60;
    }
    ++counter;
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
    std::string id;
    id.reserve(head.text.size() + static_cast<size_t>(end - digits));
    id = head.text;
    id.append(digits, end);
    if (id.size() > 35)
        id.resize(35);
    return id;
}

std::string MakeNumericMsgId() {
    int today = todayDayNumber();
    int secs = secondsSinceMidnight();
    auto r = static_cast<long long>(randomEngine()() % 100000000ULL);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%6d%5d%9lld", today, secs, r);
    std::string s = SpacesToZeros(buf);
    return s.substr(0, 30);
}

// ------------------------------------------------------------------ ISO dates

std::string IsoDate(int day) {
    char t[8];
    DayToDateText(day, t);  // TTMMJJJJ, blanks when invalid
    const char iso[10] = {t[4], t[5], t[6], t[7], '-', t[2], t[3], '-', t[0], t[1]};
    return std::string(iso, 10);
}

std::string IsoTimeNow() {
    return ReplaceChar(TimeToText(secondsSinceMidnight()), '.', ':');
}

int UtcOffsetSeconds(int year, int month, int day, int secondsOfDay) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = secondsOfDay / 3600;
    tm.tm_min = (secondsOfDay / 60) % 60;
    tm.tm_sec = secondsOfDay % 60;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff);
}

std::string IsoDateTime() {
    ClockReading now = currentClock().now();
    int secs = now.secondsOfDay;
    std::string text = IsoDate(DayNumberOf(now.year, now.month, now.day)) + "T" +
                       twoDigits(secs / 3600) + ":" + twoDigits((secs / 60) % 60) + ":" +
                       twoDigits(secs % 60);
    // The clock reads local time; the offset says so, instead of passing local
    // time off as UTC.
    int offset = UtcOffsetSeconds(now.year, now.month, now.day, secs);
    if (offset == 0)
        return text + "Z";
    char sign = offset < 0 ? '-' : '+';
    int a = offset < 0 ? -offset : offset;
    return text + sign + twoDigits(a / 3600) + ":" + twoDigits((a / 60) % 60);
}

void ParseIsoDateTime(std::string_view text, int& day, int& seconds) {
    std::string_view t = text.substr(0, 30);
    auto part = [&t](size_t from, size_t len) {
        if (from >= t.size())
            return 0;
        std::string_view p = t.substr(from, len);
        int v = 0;
        for (char c : p) {
            if (!isDigitChar(c))
                return 0;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    int y = part(0, 4), mo = part(5, 2), d = part(8, 2);
    int h = part(11, 2), mi = part(14, 2), s = part(17, 2);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", d % 100, mo % 100, y % 10000);
    day = DateTextToDay(buf);
    seconds = h * 3600 + mi * 60 + s;
}

int ParseIsoDate(std::string_view text) {
    int day = kInvalidDay, secs = 0;
    ParseIsoDateTime(text.substr(0, 10), day, secs);
    return day;
}

// ------------------------------------------------------------------ sequence types

std::string NormalizeSequenceType(std::string_view text) {
    std::string u = TrimText(UpperCaseDE(text.substr(0, 8)));
    std::string letters;
    for (char c : u)
        if (isUpperLetter(c))
            letters += c;
    letters = letters.substr(0, 4);
    if (letters == "FRST" || letters == "OOFF" || letters == "FNAL" || letters == "RCUR")
        return letters;
    return {};
}

std::string SequenceTypeText(int code) {
    switch (code) {
        case 1:
            return "FRST";
        case 2:
            return "OOFF";
        case 3:
            return "FNAL";
        default:
            return "RCUR";
    }
}

int SequenceTypeCode(std::string_view text) {
    std::string t = TrimText(UpperCaseDE(ReplaceUmlauts(text)));
    if (t == "FRST")
        return 1;
    if (t == "OOFF")
        return 2;
    if (t == "FNAL")
        return 3;
    return 0;
}

// ------------------------------------------------------------------ texts

std::string ToSepaText(std::string_view ansiText) {
    std::string text;
    ToSepaTextInto(ansiText, text);
    return text;
}

void ToSepaTextInto(std::string_view ansiText, std::string& kept) {
    // One pass for: accents and "&" replaced, trimmed, umlauts replaced (in the
    // first 250 characters of the trimmed text), characters outside the SEPA set
    // dropped, trimmed again. The replacements never turn a character into or
    // out of a blank or control character, so the first trim can be decided on
    // the text as given.
    std::string_view trimmed = TrimTextView(ansiText);
    kept.clear();
    if (trimmed.empty())
        return;
    const size_t b = static_cast<size_t>(trimmed.data() - ansiText.data());
    const size_t e = b + trimmed.size();
    // What becomes of each byte: its replacement (accents, "&"), two letters
    // for an umlaut, or nothing outside the SEPA set.
    struct Action {
        char out[2];
        uint8_t length;  // 0 dropped, 1 one character, 2 an umlaut's two letters
        uint8_t umlaut;  // 1: the two letters apply only within the first 250
    };
    static const auto table = [] {
        std::array<Action, 256> t{};
        for (int i = 0; i < 256; ++i) {
            char c = ReplaceAccentChar(static_cast<char>(i), 1);
            bool inSet = c == ' ' || c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' ||
                         c == '-' || c == '.' || c == '/' || c == ':' || c == '?' ||
                         isDigitChar(c) || isUpperLetter(c) || (c >= 'a' && c <= 'z');
            Action& a = t[static_cast<size_t>(i)];
            if (const char* rep = UmlautReplacement(c)) {
                a = Action{{rep[0], rep[1]}, 2, 1};
            } else if (inSet) {
                a = Action{{c, 0}, 1, 0};
            }
        }
        return t;
    }();
    kept.resize(2 * (e - b));
    char* out = kept.data();
    for (size_t i = b; i < e; ++i) {
        const Action& a = table[static_cast<unsigned char>(ansiText[i])];
        if (a.length == 1) {
            *out++ = a.out[0];
        } else if (a.length == 2 && i - b < 250) {
            *out++ = a.out[0];
            *out++ = a.out[1];
        }
        // An umlaut beyond the first 250 characters stays itself and is not
        // in the set.
    }
    kept.resize(static_cast<size_t>(out - kept.data()));
    // Only blanks can remain at the ends.
    size_t kb = kept.find_first_not_of(' ');
    if (kb == std::string::npos) {
        kept.clear();
        return;
    }
    size_t ke = kept.find_last_not_of(' ');
    kept.resize(ke + 1);
    kept.erase(0, kb);
}

std::string DecodeXmlText(std::string_view utf8Text) {
    std::string s = ansi(utf8Text);
    // A text that was UTF-8 encoded twice still shows its umlauts as two ANSI
    // characters after the first conversion.
    static const struct {
        const char* from;
        const char* to;
    } pairs[] = {
        {"\xC3\xBC", "\xFC"}, {"\xC3\xA4", "\xE4"}, {"\xC3\xB6", "\xF6"}, {"\xC3\x9C", "\xDC"},
        {"\xC3\x84", "\xC4"}, {"\xC3\x96", "\xD6"}, {"\xC3\x9F", "\xDF"}, {"\xC2\xA7", "\xA7"},
    };
    bool replaced = true;
    while (replaced) {
        replaced = false;
        for (const auto& p : pairs) {
            std::string_view from(p.from);
            size_t pos = 0;
            while ((pos = s.find(from, pos)) != std::string::npos) {
                s.replace(pos, from.size(), p.to);
                pos += std::string_view(p.to).size();
                replaced = true;
            }
        }
        // An escaped ampersand loses its whole entity, the ";" included; an
        // entity cut off before its ";" still counts.
        size_t pos = 0;
        while ((pos = s.find("&amp", pos)) != std::string::npos) {
            size_t length = pos + 4 < s.size() && s[pos + 4] == ';' ? 5 : 4;
            s.replace(pos, length, "&");
            pos += 1;
            replaced = true;
        }
    }
    return s;
}

std::string ReadXmlChildText(const pugi::xml_node& element, std::string_view childName) {
    std::string name(childName.substr(0, 40));
    pugi::xml_node child = element.child(name.c_str());
    if (!child)
        return {};
    return DecodeXmlText(child.child_value());
}

// ------------------------------------------------------------------ checks

bool IsValidBic(std::string_view bic, std::string_view countryCode) {
    std::string b = TrimText(UpperCaseDE(DeleteChar(' ', bic)));
    if (b.empty())
        return true;
    if (b.size() != 8 && b.size() != 11)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (!isUpperLetter(b[i]))
            return false;
    if (!countryCode.empty() && b.substr(4, 2) != countryCode.substr(0, 2))
        return false;
    return true;
}

bool IsValidIban(std::string_view iban) {
    // Blanks are taken out; an IBAN without any is checked where it lies.
    std::string withoutBlanks;
    if (iban.find(' ') != std::string_view::npos) {
        withoutBlanks = DeleteChar(' ', iban);
        iban = withoutBlanks;
    }
    std::string_view s = TrimTextView(iban);
    if (s.empty())
        return true;
    if (s.size() <= 11 || !isUpperLetter(s[0]) || !isUpperLetter(s[1]))
        return false;
    return mod97Holds(s);
}

bool IsValidCreditorId(std::string_view creditorId) {
    std::string s = TrimText(DeleteChar(' ', creditorId));
    if (s.empty())
        return true;
    if (s.size() > 4)
        s.erase(4, 3);  // the creditor business code takes no part in the check
    return mod97Holds(s);
}

std::string IbanCheckDigits(std::string_view ibanWithZeros) {
    std::string s;
    for (char c : ibanWithZeros)
        if (isUpperLetter(c) || isDigitChar(c))
            s += c;
    if (s.size() < 2 || !isUpperLetter(s[0]) || !isUpperLetter(s[1]))
        return {};
    std::string moved = s.size() > 4 ? s.substr(4) : std::string();
    moved += s.substr(0, 2) + "00";
    int r = mod97OfText(moved);
    if (r < 0)
        return {};
    return twoDigits(98 - r);
}

std::string BuildIban(std::string_view bankCode, std::string_view account) {
    std::string blz = TrimText(bankCode);
    std::string kto = TrimText(account);
    if (CountryMode() == 1) {
        std::string b = SpacesToZeros(AlignText(blz, 5, 'R'));
        std::string a = SpacesToZeros(AlignText(kto, 11, 'R'));
        return "AT" + IbanCheckDigits("AT00" + b + a) + b + a;
    }
    std::string b = SpacesToZeros(AlignText(blz, 8, 'R'));
    std::string a = AccountTo10Digits(kto);
    return "DE" + IbanCheckDigits("DE00" + b + a) + b + a;
}

// ------------------------------------------------------------------ TARGET calendar

bool IsTargetDay(int day) {
    if (!isTargetValid(day))
        return false;
    day = ExpandShortDay(day);
    if (weekdayOf(day) >= 5)
        return false;
    int y, m, d;
    DateOfDayNumber(day, y, m, d);
    if ((m == 1 && d == 1) || (m == 5 && d == 1) || (m == 12 && (d == 25 || d == 26)))
        return false;
    if (m >= 2 && m <= 11) {
        auto [ed, em] = EasterDate(y, 0);
        int easter = DayNumberOf(y, em, ed);
        if (day == easter - 2 || day == easter + 1)
            return false;
    }
    return true;
}

int NextTargetDay(int day, int n) {
    if (!isTargetValid(day))
        return kInvalidDay;
    day = skipWeekend(ExpandShortDay(day) + n);
    int y, m, d;
    DateOfDayNumber(day, y, m, d);
    if (m == 1 && d == 1)
        day += 1;
    else if (m == 5 && d == 1)
        day += 1;
    else if (m == 12 && d == 25)
        day += 2;
    else if (m == 12 && d == 26)
        day += 1;
    else if (m >= 2 && m <= 11) {
        auto [ed, em] = EasterDate(y, 0);
        int easter = DayNumberOf(y, em, ed);
        if (day == easter + 1)
            day += 1;
        else if (day == easter - 2)
            day += 4;
    }
    return skipWeekend(day);
}

int AddTargetBusinessDays(int day, int n) {
    if (n <= 0)
        return NextTargetDay(day, n);
    if (!isTargetValid(day))
        return kInvalidDay;
    day = ExpandShortDay(day);
    int counted = 0;
    while (counted < n && counted <= 1000) {
        ++day;
        if (day > kLastValidDay)
            return kInvalidDay;
        if (IsTargetDay(day))
            ++counted;
    }
    return day;
}

}  // namespace ymo::converter
