#pragma once
// Exact decimal numbers as Firebird keeps NUMERIC/DECIMAL: a 64-bit integer and a
// scale (number of digits after the decimal point). Amounts of money live in this
// type from the database to the screen and back; nothing here goes through double.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ymo::db {

struct Decimal {
    std::int64_t value = 0;  // the number times 10^scale
    int scale = 0;           // 0..18

    constexpr Decimal() = default;
    constexpr Decimal(std::int64_t v, int s) : value(v), scale(s) {}

    static Decimal fromInteger(std::int64_t v) { return Decimal(v, 0); }

    // Parses "-1234.56", "1234,56" (either mark as the decimal point, no thousands
    // marks). Throws std::invalid_argument with a German text on anything else or
    // when more than 18 digits would be needed.
    static Decimal parse(std::string_view text);
    // Parses the German display form: "1.234,56", "-0,5", "1234,56", "12" ("." only as
    // a thousands mark in groups of three). Throws std::invalid_argument (German text).
    static Decimal parseGerman(std::string_view text);
    static std::optional<Decimal> tryParseGerman(std::string_view text);

    // The same number with another scale; a lower scale rounds half away from zero
    // (0,005 -> 0,01; -0,005 -> -0,01). Throws std::overflow_error when it does not fit.
    Decimal rescaled(int newScale) const;

    // "-1234.56": decimal point, no grouping (the form JSON and SQL use).
    std::string toString() const;
    // "-1.234,56": decimal comma and thousands dots, with exactly `scale` decimals.
    std::string toGerman(bool thousands = true) const;
    // Only for display and floating-point columns, never for sums of money.
    double toDouble() const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    // Product of two exact numbers; the scales add up (2 + 2 -> 4).
    friend Decimal operator*(const Decimal& a, const Decimal& b);

    // Compares the numbers, not the representation: 1.50 == 1.5.
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
};

}  // namespace ymo::db
