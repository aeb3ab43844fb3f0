/*
 * Reads local time and a monotonic count from the system unless a TestClock is installed, which
 * then answers Now and MonotonicMs; RealMonotonicMs bypasses it. The test clock stores local time
 * as a single millisecond count, and std::chrono's calendar types convert dates to and from it.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

namespace platform {
namespace {

// Borrowed, not owned: the clock must outlive its installation.
TestClock* testClock = nullptr;

}  // namespace

DosDateTime Now() {
  if (testClock != nullptr) return testClock->Now();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  DosDateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.dayOfWeek = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  // tm_sec can be 60 in a leap second, which is reported as 59.
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

std::int64_t MonotonicMs() { return testClock != nullptr ? testClock->MonotonicMs() : RealMonotonicMs(); }

std::int64_t RealMonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TestClock::Set(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / month / day};
  // The 64-bit 24 widens the product before it grows: day 20000 is already 1728000000000 ms. The
  // monotonic count is left alone, so setting the date back does not turn it back.
  localMs_ = ((date.time_since_epoch().count() * std::int64_t{24} + hour) * 60 + minute) * 60000 + second * 1000 +
             hundredths * 10;
}

void TestClock::AdvanceMs(std::int64_t ms) {
  localMs_ += ms;
  monotonicMs_ += ms;
}

DosDateTime TestClock::Now() const {
  using namespace std::chrono;
  DosDateTime t;
  // floor rounds towards the past, where duration_cast would round towards zero: -1 ms falls on
  // 1969-12-31 and leaves msOfDay 86399999, keeping the time fields below non-negative.
  const sys_days days = floor<std::chrono::days>(sys_time<milliseconds>{milliseconds{localMs_}});
  const std::int64_t msOfDay = localMs_ - duration_cast<milliseconds>(days.time_since_epoch()).count();
  const year_month_day date{days};
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.dayOfWeek = static_cast<int>(weekday{days}.c_encoding());  // 0 = Sunday
  t.hour = static_cast<int>(msOfDay / 3600000);
  t.minute = static_cast<int>(msOfDay / 60000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.hundredths = static_cast<int>(msOfDay / 10 % 100);
  return t;
}

void SetTestClock(TestClock* clock) { testClock = clock; }
TestClock* ActiveTestClock() { return testClock; }

}  // namespace platform
