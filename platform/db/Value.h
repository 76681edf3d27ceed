#pragma once
// One field value as the database layer hands it around: NULL, a 64-bit integer, an
// exact decimal, a double, a Boolean, a date, a time, a timestamp, UTF-8 text or raw
// bytes. Dates are plain calendar values (no time zone, any year from 1 to 9999).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/db/Decimal.h"

namespace ymo::db {

struct Date {
    int year = 1;
    int month = 1;
    int day = 1;

    // Days since 17.11.1858, Firebird's own day count.
    std::int32_t toFirebirdDays() const;
    static Date fromFirebirdDays(std::int32_t days);
    bool isValid() const;
    // "yyyy-mm-dd"; parseIso throws std::invalid_argument (German text).
    std::string toIso() const;
    static Date parseIso(std::string_view text);
    // "dd.MM.yyyy"
    std::string toGerman() const;
    static Date parseGerman(std::string_view text);
    friend auto operator<=>(const Date&, const Date&) = default;
};

struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0;  // 1/10000 s, Firebird's resolution

    std::uint32_t toFirebirdTime() const;
    static Time fromFirebirdTime(std::uint32_t t);
    // "hh:mm:ss" or "hh:mm:ss.ffff" when a fraction is set.
    std::string toIso() const;
    static Time parseIso(std::string_view text);
    friend auto operator<=>(const Time&, const Time&) = default;
};

struct Timestamp {
    Date date;
    Time time;

    // "yyyy-mm-ddThh:mm:ss[.ffff]"; parsing accepts "T" or a blank.
    std::string toIso() const;
    static Timestamp parseIso(std::string_view text);
    // "dd.MM.yyyy hh:mm:ss"
    std::string toGerman() const;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// Binary content (untyped BLOBs, OCTETS text); kept apart from text so JSON and
// parameters know which is which.
struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

enum class FieldType {
    Unknown,
    SmallInt,
    Integer,
    BigInt,
    Numeric,  // NUMERIC/DECIMAL, exact: Decimal with the column's scale
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Boolean,
    Char,
    VarChar,
    TextBlob,
    BinaryBlob,
};

// Names as they appear in JSON field definitions ("BIGINT", "NUMERIC", ...).
const char* fieldTypeName(FieldType t);
FieldType fieldTypeFromName(std::string_view name);

class Value {
  public:
    using Storage = std::variant<std::monostate, std::int64_t, Decimal, double, bool, Date, Time,
                                 Timestamp, std::string, Bytes>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(long long v) : v_(std::int64_t{v}) {}
    Value(Decimal v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(Date v) : v_(v) {}
    Value(Time v) : v_(v) {}
    Value(Timestamp v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}

    bool isNull() const { return v_.index() == 0; }
    bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isDecimal() const { return std::holds_alternative<Decimal>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isTime() const { return std::holds_alternative<Time>(v_); }
    bool isTimestamp() const { return std::holds_alternative<Timestamp>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isBytes() const { return std::holds_alternative<Bytes>(v_); }

    // Conversions throw std::invalid_argument with a German text when the value
    // cannot be read as the asked type (NULL included, except where a default is
    // given by the caller through the *Or forms).
    std::int64_t asInt64() const;
    Decimal asDecimal() const;
    double asDouble() const;
    bool asBool() const;
    Date asDate() const;
    Time asTime() const;
    Timestamp asTimestamp() const;
    // Text of any non-binary value: integers plain, decimals with "." , dates ISO;
    // NULL gives "".
    std::string asString() const;
    const std::string& text() const;  // the stored text itself; throws when not text
    const Bytes& bytes() const;

    std::int64_t asInt64Or(std::int64_t def) const { return isNull() ? def : asInt64(); }
    std::string asStringOr(std::string def) const { return isNull() ? def : asString(); }

    const Storage& storage() const { return v_; }

    // Equal when both NULL, or both non-NULL and equal after comparing numbers as
    // numbers (1 == 1.00) and everything else by type and value.
    friend bool operator==(const Value& a, const Value& b);

  private:
    Storage v_;
};

}  // namespace ymo::db
