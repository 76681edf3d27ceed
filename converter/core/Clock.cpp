#include "converter/core/Clock.h"

#include <cstdio>
#include <ctime>

#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace {
const Clock* g_clock = nullptr;

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}
}  // namespace

ClockReading SystemClock::now() const {
    // Jobs read the clock for every identifier they make; within one second
    // the local time is the one already worked out.
    thread_local std::time_t lastTime = -1;
    thread_local ClockReading lastReading{};
    std::time_t t = std::time(nullptr);
    if (t == lastTime)
        return lastReading;
    std::tm tm{};
    localtime_r(&t, &tm);
    lastReading = ClockReading{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                               tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec};
    lastTime = t;
    return lastReading;
}

PinnedClock::PinnedClock(ClockReading start)
    : start_(start), origin_(std::chrono::steady_clock::now()) {}

ClockReading PinnedClock::now() const {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - origin_)
            .count();
    ClockReading r = start_;
    long long secs = r.secondsOfDay + elapsed;
    while (secs >= 86400) {
        secs -= 86400;
        if (++r.day > daysInMonth(r.year, r.month)) {
            r.day = 1;
            if (++r.month > 12) {
                r.month = 1;
                ++r.year;
            }
        }
    }
    r.secondsOfDay = static_cast<int>(secs);
    return r;
}

bool parseClockReading(const std::string& text, ClockReading& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
    if (n != 3 && n != 7)
        return false;
    if (n == 7 && sep != ' ' && sep != 'T')
        return false;
    if (y < 1600 || y > 3999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo))
        return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    out = ClockReading{y, mo, d, h * 3600 + mi * 60 + s};
    return true;
}

const Clock& currentClock() {
    static SystemClock systemClock;
    return g_clock != nullptr ? *g_clock : systemClock;
}

void setCurrentClock(const Clock* clock) {
    g_clock = clock;
}

int todayDayNumber() {
    ClockReading r = currentClock().now();
    return DayNumberOf(r.year, r.month, r.day);
}

int secondsSinceMidnight() {
    return currentClock().now().secondsOfDay;
}

}  // namespace ymo::converter
