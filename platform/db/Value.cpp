#include "platform/db/Value.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ymo::db {

namespace {

// Proleptic Gregorian day count relative to 1970-01-01 (H. Hinnant's algorithm),
// exact for every year Firebird accepts, including dates before 1900.
std::int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Date civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr std::int64_t kFirebirdEpoch = -40587;  // 17.11.1858 relative to 1970-01-01

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

[[noreturn]] void badText(const char* what, std::string_view text) {
    throw std::invalid_argument(std::string("Kein gültiges ") + what + ": \"" + std::string(text) +
                                "\"");
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

[[noreturn]] void notConvertible(const char* target) {
    throw std::invalid_argument(std::string("Der Wert kann nicht als ") + target +
                                " gelesen werden");
}

}  // namespace

// ---- Date -------------------------------------------------------------------------

std::int32_t Date::toFirebirdDays() const {
    return static_cast<std::int32_t>(daysFromCivil(year, month, day) - kFirebirdEpoch);
}

Date Date::fromFirebirdDays(std::int32_t days) {
    return civilFromDays(days + kFirebirdEpoch);
}

bool Date::isValid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

std::string Date::toIso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

Date Date::parseIso(std::string_view text) {
    Date d;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, d.year) ||
        !digits(text, 5, 2, d.month) || !digits(text, 8, 2, d.day) || !d.isValid())
        badText("Datum", text);
    return d;
}

std::string Date::toGerman() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
    return buf;
}

Date Date::parseGerman(std::string_view text) {
    Date d;
    if (text.size() != 10 || text[2] != '.' || text[5] != '.' || !digits(text, 0, 2, d.day) ||
        !digits(text, 3, 2, d.month) || !digits(text, 6, 4, d.year) || !d.isValid())
        badText("Datum", text);
    return d;
}

// ---- Time -------------------------------------------------------------------------

std::uint32_t Time::toFirebirdTime() const {
    return static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 10000 + fraction);
}

Time Time::fromFirebirdTime(std::uint32_t t) {
    Time r;
    r.fraction = static_cast<int>(t % 10000);
    t /= 10000;
    r.second = static_cast<int>(t % 60);
    t /= 60;
    r.minute = static_cast<int>(t % 60);
    r.hour = static_cast<int>(t / 60);
    return r;
}

std::string Time::toIso() const {
    char buf[24];
    if (fraction)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%04d", hour, minute, second, fraction);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    return buf;
}

Time Time::parseIso(std::string_view text) {
    Time t;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !digits(text, 0, 2, t.hour) ||
        !digits(text, 3, 2, t.minute) || !digits(text, 6, 2, t.second) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        badText("Uhrzeit", text);
    if (text.size() > 8) {
        if (text[8] != '.' || text.size() > 13 || text.size() == 9)
            badText("Uhrzeit", text);
        std::string frac(text.substr(9));
        frac.resize(4, '0');
        if (!digits(frac, 0, 4, t.fraction))
            badText("Uhrzeit", text);
    }
    return t;
}

// ---- Timestamp --------------------------------------------------------------------

std::string Timestamp::toIso() const {
    return date.toIso() + "T" + time.toIso();
}

Timestamp Timestamp::parseIso(std::string_view text) {
    if (text.size() == 10)
        return Timestamp{Date::parseIso(text), Time{}};
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' '))
        badText("Datum mit Uhrzeit", text);
    return Timestamp{Date::parseIso(text.substr(0, 10)), Time::parseIso(text.substr(11))};
}

std::string Timestamp::toGerman() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", time.hour, time.minute, time.second);
    return date.toGerman() + buf;
}

// ---- FieldType --------------------------------------------------------------------

const char* fieldTypeName(FieldType t) {
    switch (t) {
        case FieldType::SmallInt:
            return "SMALLINT";
        case FieldType::Integer:
            return "INTEGER";
        case FieldType::BigInt:
            return "BIGINT";
        case FieldType::Numeric:
            return "NUMERIC";
        case FieldType::Float:
            return "FLOAT";
        case FieldType::Double:
            return "DOUBLE";
        case FieldType::Date:
            return "DATE";
        case FieldType::Time:
            return "TIME";
        case FieldType::Timestamp:
            return "TIMESTAMP";
        case FieldType::Boolean:
            return "BOOLEAN";
        case FieldType::Char:
            return "CHAR";
        case FieldType::VarChar:
            return "VARCHAR";
        case FieldType::TextBlob:
            return "BLOB_TEXT";
        case FieldType::BinaryBlob:
            return "BLOB";
        case FieldType::Unknown:
            break;
    }
    return "UNKNOWN";
}

FieldType fieldTypeFromName(std::string_view name) {
    for (int i = 0; i <= static_cast<int>(FieldType::BinaryBlob); ++i) {
        auto t = static_cast<FieldType>(i);
        if (name == fieldTypeName(t))
            return t;
    }
    return FieldType::Unknown;
}

// ---- Value ------------------------------------------------------------------------

std::int64_t Value::asInt64() const {
    if (auto p = std::get_if<std::int64_t>(&v_))
        return *p;
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1 : 0;
    if (auto p = std::get_if<Decimal>(&v_)) {
        Decimal d = p->rescaled(0);
        if (d != *p)
            notConvertible("ganze Zahl");
        return d.value;
    }
    if (auto p = std::get_if<double>(&v_)) {
        if (std::trunc(*p) != *p || std::fabs(*p) > 9.2e18)
            notConvertible("ganze Zahl");
        return static_cast<std::int64_t>(*p);
    }
    if (auto p = std::get_if<std::string>(&v_)) {
        Decimal d = Decimal::parse(*p);
        if (d.rescaled(0) != d)
            notConvertible("ganze Zahl");
        return d.rescaled(0).value;
    }
    notConvertible("ganze Zahl");
}

Decimal Value::asDecimal() const {
    if (auto p = std::get_if<Decimal>(&v_))
        return *p;
    if (auto p = std::get_if<std::int64_t>(&v_))
        return Decimal(*p, 0);
    if (auto p = std::get_if<std::string>(&v_))
        return Decimal::parse(*p);
    notConvertible("Dezimalzahl");
}

double Value::asDouble() const {
    if (auto p = std::get_if<double>(&v_))
        return *p;
    if (auto p = std::get_if<std::int64_t>(&v_))
        return static_cast<double>(*p);
    if (auto p = std::get_if<Decimal>(&v_))
        return p->toDouble();
    if (auto p = std::get_if<std::string>(&v_)) {
        try {
            size_t used = 0;
            double d = std::stod(*p, &used);
            if (used == p->size())
                return d;
        } catch (const std::exception&) {
        }
    }
    notConvertible("Gleitkommazahl");
}

bool Value::asBool() const {
    if (auto p = std::get_if<bool>(&v_))
        return *p;
    if (auto p = std::get_if<std::int64_t>(&v_))
        return *p != 0;
    if (auto p = std::get_if<Decimal>(&v_))
        return p->value != 0;
    if (auto p = std::get_if<std::string>(&v_)) {
        if (*p == "true" || *p == "1")
            return true;
        if (*p == "false" || *p == "0")
            return false;
    }
    notConvertible("Wahrheitswert");
}

Date Value::asDate() const {
    if (auto p = std::get_if<Date>(&v_))
        return *p;
    if (auto p = std::get_if<Timestamp>(&v_))
        return p->date;
    if (auto p = std::get_if<std::string>(&v_))
        return Date::parseIso(*p);
    notConvertible("Datum");
}

Time Value::asTime() const {
    if (auto p = std::get_if<Time>(&v_))
        return *p;
    if (auto p = std::get_if<Timestamp>(&v_))
        return p->time;
    if (auto p = std::get_if<std::string>(&v_))
        return Time::parseIso(*p);
    notConvertible("Uhrzeit");
}

Timestamp Value::asTimestamp() const {
    if (auto p = std::get_if<Timestamp>(&v_))
        return *p;
    if (auto p = std::get_if<Date>(&v_))
        return Timestamp{*p, Time{}};
    if (auto p = std::get_if<std::string>(&v_))
        return Timestamp::parseIso(*p);
    notConvertible("Datum mit Uhrzeit");
}

std::string Value::asString() const {
    struct V {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(const Decimal& v) const { return v.toString(); }
        std::string operator()(double v) const {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", v);
            return buf;
        }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const Date& v) const { return v.toIso(); }
        std::string operator()(const Time& v) const { return v.toIso(); }
        std::string operator()(const Timestamp& v) const { return v.toIso(); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const Bytes& v) const { return v.data; }
    };
    return std::visit(V{}, v_);
}

const std::string& Value::text() const {
    if (auto p = std::get_if<std::string>(&v_))
        return *p;
    notConvertible("Text");
}

const Bytes& Value::bytes() const {
    if (auto p = std::get_if<Bytes>(&v_))
        return *p;
    notConvertible("Binärdaten");
}

bool operator==(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    auto numeric = [](const Value& v) { return v.isInt() || v.isDecimal(); };
    if (numeric(a) && numeric(b))
        return a.asDecimal() == b.asDecimal();
    if (a.isDouble() && (b.isDouble() || numeric(b)))
        return a.asDouble() == b.asDouble();
    if (b.isDouble() && numeric(a))
        return a.asDouble() == b.asDouble();
    return a.v_ == b.v_;
}

}  // namespace ymo::db
