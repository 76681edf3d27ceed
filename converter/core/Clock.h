#pragma once
// "Today" and "now" of the converter. Everything that depends on the date or the
// time of day asks the current clock, so tests can pin it.

#include <chrono>
#include <string>

namespace ymo::converter {

struct ClockReading {
    int year = 2000;
    int month = 1;
    int day = 1;
    int secondsOfDay = 0;  // 0..86399
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual ClockReading now() const = 0;
};

// Local time of the machine.
class SystemClock : public Clock {
  public:
    ClockReading now() const override;
};

// A pinned start moment that runs on with the real elapsed time, so that a run
// keeps a plausible duration while its date is fixed.
class PinnedClock : public Clock {
  public:
    explicit PinnedClock(ClockReading start);
    ClockReading now() const override;

  private:
    ClockReading start_;
    std::chrono::steady_clock::time_point origin_;
};

// Reads "JJJJ-MM-TT" or "JJJJ-MM-TT hh:mm:ss" (also with "T"); false when malformed.
bool parseClockReading(const std::string& text, ClockReading& out);

// The clock every converter routine uses; the system clock unless one was set.
const Clock& currentClock();
// Sets the clock (nullptr: back to the system clock). The caller keeps it alive.
void setCurrentClock(const Clock* clock);

// Today as a converter day number and the current time of day in seconds.
int todayDayNumber();
int secondsSinceMidnight();

}  // namespace ymo::converter
