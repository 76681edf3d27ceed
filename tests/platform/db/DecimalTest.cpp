#include "platform/db/Decimal.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/db/Value.h"

namespace ymo::db {
namespace {

TEST(Decimal, RescaleRoundsHalfAwayFromZero) {
    struct Case {
        Decimal in;
        int scale;
        Decimal out;
    } cases[] = {
        {{5, 3}, 2, {1, 2}},    // 0,005 -> 0,01
        {{4, 3}, 2, {0, 2}},    // 0,004 -> 0,00
        {{-5, 3}, 2, {-1, 2}},  // -0,005 -> -0,01
        {{-4, 3}, 2, {0, 2}},   // -0,004 -> 0,00
        {{12345, 3}, 2, {1235, 2}}, {{12344999, 6}, 2, {1234, 2}}, {{15, 1}, 0, {2, 0}},
        {{-25, 1}, 0, {-3, 0}},     {{7, 0}, 2, {700, 2}},
    };
    for (const auto& c : cases) {
        Decimal r = c.in.rescaled(c.scale);
        EXPECT_EQ(r.value, c.out.value) << c.in.toString() << " -> scale " << c.scale;
        EXPECT_EQ(r.scale, c.scale);
    }
    EXPECT_THROW(Decimal(INT64_MAX / 10, 0).rescaled(2), std::overflow_error);
}

TEST(Decimal, GermanTextBothWays) {
    struct Case {
        const char* german;
        std::int64_t value;
        int scale;
    } cases[] = {
        {"1.234,56", 123456, 2},
        {"-0,50", -50, 2},
        {"0,05", 5, 2},
        {"1.234.567,00", 123456700, 2},
        {"12", 12, 0},
        {"-1.000", -1000, 0},
        {"92.233.720.368.547.758,07", INT64_MAX, 2},
    };
    for (const auto& c : cases) {
        Decimal d = Decimal::parseGerman(c.german);
        EXPECT_EQ(d.value, c.value) << c.german;
        EXPECT_EQ(d.scale, c.scale) << c.german;
        EXPECT_EQ(d.toGerman(), c.german);
    }
    EXPECT_EQ(Decimal(INT64_MIN, 2).toString(), "-92233720368547758.08");
    EXPECT_EQ(Decimal(-5, 3).toString(), "-0.005");
    for (const char* bad :
         {"", "1,2,3", "1.23,4", "12.3456", "abc", "1,2a", "--1", "92.233.720.368.547.758,08"})
        EXPECT_FALSE(Decimal::tryParseGerman(bad).has_value()) << bad;
}

TEST(Decimal, ArithmeticAndComparisonAreExact) {
    // 0.1 + 0.2 is 0.3 here, unlike in double.
    EXPECT_EQ(Decimal::parse("0.1") + Decimal::parse("0.2"), Decimal::parse("0.3"));
    EXPECT_EQ(Decimal(150, 2), Decimal(15, 1));
    EXPECT_LT(Decimal(-1, 2), Decimal(0, 0));
    EXPECT_EQ((Decimal(250, 2) * Decimal(3, 0)).toString(), "7.50");
    EXPECT_EQ(Decimal::parse("9007199254740993").value, 9007199254740993LL);
    EXPECT_THROW(Decimal(INT64_MAX, 0) + Decimal(1, 0), std::overflow_error);
}

TEST(DateValues, FirebirdDayCountAndTexts) {
    EXPECT_EQ((Date{1858, 11, 17}.toFirebirdDays()), 0);
    EXPECT_EQ((Date{1899, 12, 31}.toFirebirdDays()), 15019);
    for (Date d : {Date{1, 1, 1}, Date{1600, 2, 29}, Date{1899, 12, 31}, Date{2000, 2, 29},
                   Date{9999, 12, 31}})
        EXPECT_EQ(Date::fromFirebirdDays(d.toFirebirdDays()), d) << d.toIso();
    EXPECT_EQ(Date::parseGerman("01.03.1950"), (Date{1950, 3, 1}));
    EXPECT_EQ((Date{1950, 3, 1}).toGerman(), "01.03.1950");
    EXPECT_THROW(Date::parseIso("2023-02-29"), std::invalid_argument);
    EXPECT_EQ(Timestamp::parseIso("2024-05-06T07:08:09.1234").time.fraction, 1234);
    EXPECT_EQ((Timestamp{{2024, 5, 6}, {7, 8, 9, 0}}).toGerman(), "06.05.2024 07:08:09");
}

}  // namespace
}  // namespace ymo::db
