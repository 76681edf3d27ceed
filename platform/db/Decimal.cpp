#include "platform/db/Decimal.h"

#include <algorithm>
#include <stdexcept>

namespace ymo::db {

namespace {

constexpr int kMaxScale = 18;

std::int64_t pow10(int n) {
    std::int64_t r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw std::overflow_error("Zahlenüberlauf bei einer Dezimalzahl");
    return r;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw std::overflow_error("Zahlenüberlauf bei einer Dezimalzahl");
    return r;
}

void checkScale(int scale) {
    if (scale < 0 || scale > kMaxScale)
        throw std::invalid_argument("Ungültige Anzahl Nachkommastellen: " + std::to_string(scale));
}

// Digits before and after the mark, sign already removed; builds the exact value.
Decimal build(bool negative, std::string_view intDigits, std::string_view fracDigits,
              std::string_view original) {
    auto bad = [&] {
        return std::invalid_argument("Keine gültige Zahl: \"" + std::string(original) + "\"");
    };
    if (intDigits.empty() && fracDigits.empty())
        throw bad();
    if (fracDigits.size() > static_cast<size_t>(kMaxScale))
        throw bad();
    std::int64_t v = 0;
    for (std::string_view part : {intDigits, fracDigits}) {
        for (char c : part) {
            if (c < '0' || c > '9')
                throw bad();
            try {
                v = checkedAdd(checkedMul(v, 10), negative ? -(c - '0') : (c - '0'));
            } catch (const std::overflow_error&) {
                throw std::invalid_argument("Zahl zu groß: \"" + std::string(original) + "\"");
            }
        }
    }
    return Decimal(v, static_cast<int>(fracDigits.size()));
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Decimal Decimal::parse(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    size_t mark = s.find_first_of(".,");
    if (mark == std::string_view::npos)
        return build(negative, s, {}, text);
    if (s.find_first_of(".,", mark + 1) != std::string_view::npos)
        throw std::invalid_argument("Keine gültige Zahl: \"" + std::string(text) + "\"");
    return build(negative, s.substr(0, mark), s.substr(mark + 1), text);
}

Decimal Decimal::parseGerman(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    size_t comma = s.find(',');
    std::string_view intPart = s.substr(0, comma);
    std::string_view fracPart =
        comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
    auto bad = [&] {
        return std::invalid_argument("Keine gültige Zahl: \"" + std::string(text) + "\"");
    };
    if (fracPart.find_first_of(".,") != std::string_view::npos)
        throw bad();
    std::string digits;
    if (intPart.find('.') != std::string_view::npos) {
        // Thousands dots must stand between groups of exactly three digits.
        size_t first = intPart.find('.');
        if (first == 0 || first > 3)
            throw bad();
        size_t pos = first;
        while (pos != std::string_view::npos) {
            size_t next = intPart.find('.', pos + 1);
            size_t groupLen = (next == std::string_view::npos ? intPart.size() : next) - pos - 1;
            if (groupLen != 3)
                throw bad();
            pos = next;
        }
        for (char c : intPart)
            if (c != '.')
                digits.push_back(c);
        intPart = digits;
    }
    return build(negative, intPart, fracPart, text);
}

std::optional<Decimal> Decimal::tryParseGerman(std::string_view text) {
    try {
        return parseGerman(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

Decimal Decimal::rescaled(int newScale) const {
    checkScale(newScale);
    if (newScale == scale)
        return *this;
    if (newScale > scale)
        return Decimal(checkedMul(value, pow10(newScale - scale)), newScale);
    std::int64_t div = pow10(scale - newScale);
    std::int64_t q = value / div;
    std::int64_t r = value % div;
    // Half away from zero, on the remainder so nothing can overflow.
    if (r >= 0 ? r >= div - r : -r >= div + r)
        q += value < 0 ? -1 : 1;
    return Decimal(q, newScale);
}

std::string Decimal::toString() const {
    checkScale(scale);
    // Work on the unsigned magnitude so INT64_MIN prints too.
    unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(mag);
    if (scale > 0) {
        if (digits.size() <= static_cast<size_t>(scale))
            digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    if (value < 0)
        digits.insert(0, 1, '-');
    return digits;
}

std::string Decimal::toGerman(bool thousands) const {
    std::string plain = toString();
    bool negative = !plain.empty() && plain.front() == '-';
    if (negative)
        plain.erase(0, 1);
    size_t dot = plain.find('.');
    std::string intPart = plain.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string{} : plain.substr(dot + 1);
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        if (thousands && i > 0 && (intPart.size() - i) % 3 == 0)
            out.push_back('.');
        out.push_back(intPart[i]);
    }
    if (!frac.empty())
        out += "," + frac;
    return negative ? "-" + out : out;
}

double Decimal::toDouble() const {
    return static_cast<double>(value) / static_cast<double>(pow10(scale));
}

Decimal Decimal::operator-() const {
    if (value == INT64_MIN)
        throw std::overflow_error("Zahlenüberlauf bei einer Dezimalzahl");
    return Decimal(-value, scale);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    int s = std::max(a.scale, b.scale);
    return Decimal(checkedAdd(a.rescaled(s).value, b.rescaled(s).value), s);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
    return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    int s = a.scale + b.scale;
    checkScale(s);
    return Decimal(checkedMul(a.value, b.value), s);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a.scale == b.scale)
        return a.value <=> b.value;
    // Compare in 128 bits so that no rescaling can overflow.
    __int128 av = a.value, bv = b.value;
    int s = std::max(a.scale, b.scale);
    for (int i = a.scale; i < s; ++i)
        av *= 10;
    for (int i = b.scale; i < s; ++i)
        bv *= 10;
    return av <=> bv;
}

bool operator==(const Decimal& a, const Decimal& b) {
    return (a <=> b) == 0;
}

}  // namespace ymo::db
