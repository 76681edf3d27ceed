#include "client/core/Holidays.h"

#include <algorithm>

namespace ymo::client {

using namespace std::chrono;

namespace {

year_month_day plusDays(year_month_day d, int n) {
    return year_month_day{sys_days{d} + days{n}};
}

}  // namespace

year_month_day EasterSunday(int Year) {
    // Gregorian computus (Meeus/Jones/Butcher).
    const int a = Year % 19;
    const int b = Year / 100;
    const int c = Year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return year{Year} / month / day;
}

year_month_day FourthAdventSunday(int Year) {
    sys_days d{year{Year} / December / 24};
    while (weekday{d} != Sunday) {
        d -= days{1};
    }
    return year_month_day{d};
}

bool IsWeekend(year_month_day Date) {
    const weekday w{sys_days{Date}};
    return w == Saturday || w == Sunday;
}

void FillHolidayTable(int Year, THolidayTable& Table) {
    const year y{Year};
    const year_month_day easter = EasterSunday(Year);
    const year_month_day advent = FourthAdventSunday(Year);
    // Buß- und Bettag is the Wednesday before 23 November, i.e. the last Wednesday
    // on or before 22 November.
    sys_days repentance{y / November / 22};
    while (weekday{repentance} != Wednesday) {
        repentance -= days{1};
    }
    Table.push_back({y / January / 1, "Neujahr", true});
    Table.push_back({y / May / 1, "Tag der Arbeit", true});
    Table.push_back({y / October / 3, "Tag der deutschen Einheit", false});
    Table.push_back({y / October / 31, "Reformationstag", false});
    Table.push_back({plusDays(advent, -28), "Totensonntag", false});
    Table.push_back({plusDays(advent, -35), "Volkstrauertag", false});
    Table.push_back({y / December / 25, "1. Weihnachtsfeiertag", true});
    Table.push_back({y / December / 26, "2. Weihnachtsfeiertag", true});
    Table.push_back({easter, "Ostersonntag", false});
    Table.push_back({plusDays(easter, -2), "Karfreitag", true});
    Table.push_back({plusDays(easter, 1), "Ostermontag", true});
    Table.push_back({plusDays(easter, 39), "Christi Himmelfahrt", false});
    Table.push_back({plusDays(easter, 49), "Pfingstsonntag", false});
    Table.push_back({plusDays(easter, 50), "Pfingstmontag", false});
    Table.push_back({year_month_day{repentance}, "Buß- und Bettag", false});
}

void GetHolidayTable(THolidayTable& Table, year_month_day Date) {
    Table.clear();
    FillHolidayTable(static_cast<int>(Date.year()), Table);
}

void AddWorkingDays(year_month_day& Date, int Count) {
    THolidayTable table;
    GetHolidayTable(table, Date);
    auto isHoliday = [&](year_month_day d) {
        // A date in the next year needs that year's holidays (1 January above all).
        if (d.year() != table.front().Date.year()) {
            GetHolidayTable(table, d);
        }
        return std::any_of(table.begin(), table.end(),
                           [&](const THoliday& h) { return h.Date == d; });
    };
    int found = 0;
    for (;;) {
        if (IsWeekend(Date) || isHoliday(Date)) {
            Date = plusDays(Date, 1);
            continue;
        }
        ++found;
        if (found < Count) {
            Date = plusDays(Date, 1);
            continue;
        }
        return;
    }
}

}  // namespace ymo::client
