#pragma once
// German public holidays of a year and moving a date forward to the n-th business
// day. The SEPA direct-debit export moves the execution date of a run with it.

#include <chrono>
#include <string>
#include <vector>

namespace ymo::client {

struct THoliday {
    std::chrono::year_month_day Date;
    std::string Name;
    bool Target2 = false;  // a closing day of the TARGET2 payment system
};

using THolidayTable = std::vector<THoliday>;

// Fills Table with the holidays of the year of Date (replacing its content).
void GetHolidayTable(THolidayTable& Table, std::chrono::year_month_day Date);

// Appends the fifteen holidays of Year.
void FillHolidayTable(int Year, THolidayTable& Table);

std::chrono::year_month_day EasterSunday(int Year);

// The Sunday on or before 24 December.
std::chrono::year_month_day FourthAdventSunday(int Year);

bool IsWeekend(std::chrono::year_month_day Date);

// Moves Date forward to the Count-th business day, the start day counting as the
// first when it is one (Count 0 or 1: the first business day on or after Date).
// Weekends and every holiday of the table are skipped, each date checked against
// the holidays of its own year.
void AddWorkingDays(std::chrono::year_month_day& Date, int Count);

}  // namespace ymo::client
