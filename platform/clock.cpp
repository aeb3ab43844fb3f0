/*
 * Answers wall-clock and monotonic time queries from the system, or from a TestClock while one is
 * installed. The test clock keeps local time as one millisecond count since 1970, which Set packs
 * from a calendar date and Now unpacks, through two inverse day-number conversions. Its monotonic
 * count is separate: AdvanceMs moves both, Set only the local one.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {
namespace {

TestClock* testClock = nullptr;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so the leap day comes last, and 400 of them always hold 146097
  // days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080
  // - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days come out before the division by 365: doe 1460, a 29 February, gives 1459 / 365 = 3,
  // where 1460 / 365 would already be the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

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

void TestClock::Set(int year, int month, int day, int hour, int minute, int second,
                    int hundredths) {
  localMs_ = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 +
             second * 1000 + hundredths * 10;
}

void TestClock::AdvanceMs(std::int64_t ms) {
  localMs_ += ms;
  monotonicMs_ += ms;
}

DosDateTime TestClock::Now() const {
  DosDateTime t;
  // Rounds down, as plain division would not below zero: -1 ms is day -1 with msOfDay 86399999.
  const std::int64_t days = localMs_ >= 0 ? localMs_ / 86400000 : (localMs_ - 86399999) / 86400000;
  const std::int64_t msOfDay = localMs_ - days * 86400000;
  CivilFromDays(days, t.year, t.month, t.day);
  // The remainder can be as low as -6, so 11 (4 for Thursday plus 7) keeps the sum positive.
  t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(msOfDay / 3600000);
  t.minute = static_cast<int>(msOfDay / 60000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.hundredths = static_cast<int>(msOfDay / 10 % 100);
  return t;
}

void SetTestClock(TestClock* clock) { testClock = clock; }
TestClock* ActiveTestClock() { return testClock; }

}  // namespace platform
