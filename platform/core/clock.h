// The clock: the time of day and date as DOS reports them, and a monotonic
// millisecond count for waits.
//
// The real clock comes from the C library (clock_gettime, localtime_r), so TZ
// and libfaketime apply. Tests may install a TestClock instead: it stands
// still until the door waits, and every host wait advances it by the wait's
// length at once, so waits are counted rather than sat through.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct DosDateTime {
  int year = 1980;    // four digits
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  int dayOfWeek = 0;  // 0 = Sunday
  int hour = 0;       // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0..99
};

// The current local date and time of day.
DosDateTime Now();

// Milliseconds on a clock that never goes back (faked clocks included).
std::int64_t MonotonicMs();
// The host's own monotonic milliseconds, whatever a test clock says: for
// bounds that are real time given to a peer (a test clock stands still).
std::int64_t RealMonotonicMs();

// A clock a test controls. While installed, Now() and MonotonicMs() read it
// and HostWait(ms) advances it by ms instead of sleeping.
class TestClock {
 public:
  // Local date and time; hundredths optional.
  void Set(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
  void AdvanceMs(std::int64_t ms);
  DosDateTime Now() const;
  std::int64_t MonotonicMs() const { return monotonicMs_; }

  // How many host waits advanced this clock, and their total length.
  int waits = 0;
  std::int64_t waitedMs = 0;
  // Called after every host wait has advanced the clock (for tests that
  // change the world after the n-th wait).
  std::function<void(int waitNumber)> afterWait;

 private:
  std::int64_t localMs_ = 0;  // local time in ms since 1970-01-01 00:00
  std::int64_t monotonicMs_ = 1000000;
};

// Installs (or, with nullptr, removes) the test clock.
void SetTestClock(TestClock* clock);
TestClock* ActiveTestClock();

}  // namespace platform
