#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/Holidays.h"

using namespace std::chrono;
using ymo::client::THolidayTable;

namespace {

struct Expected {
    year_month_day date;
    const char* name;
    bool target2;
};

// Dates from the printed calendars of these years.
std::vector<Expected> known(int y) {
    const year Y{y};
    switch (y) {
        case 2023:
            return {{Y / 1 / 1, "Neujahr", true},
                    {Y / 5 / 1, "Tag der Arbeit", true},
                    {Y / 10 / 3, "Tag der deutschen Einheit", false},
                    {Y / 10 / 31, "Reformationstag", false},
                    {Y / 11 / 26, "Totensonntag", false},
                    {Y / 11 / 19, "Volkstrauertag", false},
                    {Y / 12 / 25, "1. Weihnachtsfeiertag", true},
                    {Y / 12 / 26, "2. Weihnachtsfeiertag", true},
                    {Y / 4 / 9, "Ostersonntag", false},
                    {Y / 4 / 7, "Karfreitag", true},
                    {Y / 4 / 10, "Ostermontag", true},
                    {Y / 5 / 18, "Christi Himmelfahrt", false},
                    {Y / 5 / 28, "Pfingstsonntag", false},
                    {Y / 5 / 29, "Pfingstmontag", false},
                    {Y / 11 / 22, "Buß- und Bettag", false}};
        case 2025:
            return {{Y / 1 / 1, "Neujahr", true},
                    {Y / 5 / 1, "Tag der Arbeit", true},
                    {Y / 10 / 3, "Tag der deutschen Einheit", false},
                    {Y / 10 / 31, "Reformationstag", false},
                    {Y / 11 / 23, "Totensonntag", false},
                    {Y / 11 / 16, "Volkstrauertag", false},
                    {Y / 12 / 25, "1. Weihnachtsfeiertag", true},
                    {Y / 12 / 26, "2. Weihnachtsfeiertag", true},
                    {Y / 4 / 20, "Ostersonntag", false},
                    {Y / 4 / 18, "Karfreitag", true},
                    {Y / 4 / 21, "Ostermontag", true},
                    {Y / 5 / 29, "Christi Himmelfahrt", false},
                    {Y / 6 / 8, "Pfingstsonntag", false},
                    {Y / 6 / 9, "Pfingstmontag", false},
                    {Y / 11 / 19, "Buß- und Bettag", false}};
        case 2026:
            return {{Y / 1 / 1, "Neujahr", true},
                    {Y / 5 / 1, "Tag der Arbeit", true},
                    {Y / 10 / 3, "Tag der deutschen Einheit", false},
                    {Y / 10 / 31, "Reformationstag", false},
                    {Y / 11 / 22, "Totensonntag", false},
                    {Y / 11 / 15, "Volkstrauertag", false},
                    {Y / 12 / 25, "1. Weihnachtsfeiertag", true},
                    {Y / 12 / 26, "2. Weihnachtsfeiertag", true},
                    {Y / 4 / 5, "Ostersonntag", false},
                    {Y / 4 / 3, "Karfreitag", true},
                    {Y / 4 / 6, "Ostermontag", true},
                    {Y / 5 / 14, "Christi Himmelfahrt", false},
                    {Y / 5 / 24, "Pfingstsonntag", false},
                    {Y / 5 / 25, "Pfingstmontag", false},
                    {Y / 11 / 18, "Buß- und Bettag", false}};
    }
    return {};
}

TEST(Holidays, TablesOfKnownYears) {
    for (int y : {2023, 2025, 2026}) {
        THolidayTable table;
        ymo::client::GetHolidayTable(table, year{y} / 7 / 15);
        const std::vector<Expected> want = known(y);
        ASSERT_EQ(table.size(), want.size()) << y;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(table[i].Date, want[i].date) << y << " " << want[i].name;
            EXPECT_EQ(table[i].Name, want[i].name) << y << " #" << i;
            EXPECT_EQ(table[i].Target2, want[i].target2) << y << " " << want[i].name;
        }
    }
}

TEST(Holidays, FillAppendsAndGetReplaces) {
    THolidayTable table;
    ymo::client::FillHolidayTable(2025, table);
    ymo::client::FillHolidayTable(2026, table);
    ASSERT_EQ(table.size(), 30u);
    EXPECT_EQ(table[15].Date, year{2026} / 1 / 1);
    ymo::client::GetHolidayTable(table, year{2023} / 1 / 1);
    ASSERT_EQ(table.size(), 15u);
    EXPECT_EQ(table[0].Date, year{2023} / 1 / 1);
}

TEST(Holidays, EasterSundayOfKnownYears) {
    const std::vector<year_month_day> easter = {
        year{1818} / 3 / 22, year{1943} / 4 / 25, year{2000} / 4 / 23, year{2008} / 3 / 23,
        year{2011} / 4 / 24, year{2019} / 4 / 21, year{2024} / 3 / 31, year{2025} / 4 / 20,
        year{2026} / 4 / 5,  year{2038} / 4 / 25};
    for (const year_month_day& d : easter) {
        EXPECT_EQ(ymo::client::EasterSunday(static_cast<int>(d.year())), d);
    }
}

TEST(Holidays, FourthAdventAndRepentanceDay) {
    EXPECT_EQ(ymo::client::FourthAdventSunday(2023), year{2023} / 12 / 24);
    EXPECT_EQ(ymo::client::FourthAdventSunday(2025), year{2025} / 12 / 21);
    EXPECT_EQ(ymo::client::FourthAdventSunday(2027), year{2027} / 12 / 19);
    // Buß- und Bettag is the Wednesday before 23 November: 16 to 22 November, also in
    // the years when 1 November is a Wednesday (2023, 2028).
    for (int y = 1990; y <= 2100; ++y) {
        THolidayTable table;
        ymo::client::FillHolidayTable(y, table);
        const year_month_day d = table.back().Date;
        ASSERT_EQ(table.back().Name, "Buß- und Bettag");
        EXPECT_EQ(weekday{sys_days{d}}, Wednesday) << y;
        EXPECT_EQ(d.month(), November) << y;
        EXPECT_GE(d.day(), day{16}) << y;
        EXPECT_LE(d.day(), day{22}) << y;
    }
    THolidayTable t2028;
    ymo::client::FillHolidayTable(2028, t2028);
    EXPECT_EQ(t2028.back().Date, year{2028} / 11 / 22);
}

TEST(Holidays, IsWeekend) {
    EXPECT_TRUE(ymo::client::IsWeekend(year{2025} / 4 / 19));   // Saturday
    EXPECT_TRUE(ymo::client::IsWeekend(year{2025} / 4 / 20));   // Sunday
    EXPECT_FALSE(ymo::client::IsWeekend(year{2025} / 4 / 21));  // Monday
    EXPECT_FALSE(ymo::client::IsWeekend(year{2025} / 4 / 18));  // Friday
}

TEST(Holidays, AddWorkingDays) {
    struct Case {
        year_month_day start;
        int count;
        year_month_day result;
    };
    const std::vector<Case> cases = {
        {year{2025} / 4 / 18, 1, year{2025} / 4 / 22},    // Good Friday to Tuesday after Easter
        {year{2025} / 4 / 26, 1, year{2025} / 4 / 28},    // Saturday to Monday
        {year{2025} / 4 / 19, 1, year{2025} / 4 / 22},    // Saturday before Easter Monday
        {year{2025} / 4 / 23, 1, year{2025} / 4 / 23},    // a business day counts itself
        {year{2025} / 4 / 23, 0, year{2025} / 4 / 23},    // count 0 as 1
        {year{2025} / 4 / 26, 0, year{2025} / 4 / 28},    //
        {year{2025} / 4 / 28, 5, year{2025} / 5 / 5},     // over 1 May and a weekend
        {year{2023} / 11 / 21, 2, year{2023} / 11 / 23},  // over Buß- und Bettag
        {year{2025} / 12 / 24, 2, year{2025} / 12 / 29},  // over Christmas
        // Across the year end the new year's holidays count: 1 January is no business day.
        {year{2025} / 12 / 31, 2, year{2026} / 1 / 2},
        {year{2025} / 12 / 30, 3, year{2026} / 1 / 2},
        {year{2026} / 12 / 31, 2, year{2027} / 1 / 4},  // 1 January 2027 is a Friday
        {year{2026} / 12 / 31, 1, year{2026} / 12 / 31},
    };
    for (const Case& c : cases) {
        year_month_day d = c.start;
        ymo::client::AddWorkingDays(d, c.count);
        EXPECT_EQ(d, c.result) << static_cast<int>(c.start.year()) << "-"
                               << static_cast<unsigned>(c.start.month()) << "-"
                               << static_cast<unsigned>(c.start.day()) << " + " << c.count;
    }
}

}  // namespace
