/*
 * Turns the host clock into a packed stamp, display texts or a count of seconds. Each public
 * function reads the clock once and takes all its fields from that reading, so a passing minute
 * cannot mix old and new values.
 */
#include "common/clock_text.h"

#include "common/text.h"
#include "platform/core/clock.h"

namespace common {
namespace {

std::string TwoDigits(int n) { return JustifyRight(NumberText(n), 2, '0'); }

}  // namespace

PackedDateTime PackedNow() {
  const platform::DosDateTime t = platform::Now();
  return PackedDateTime::Pack({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

std::string DateText() {
  const platform::DosDateTime t = platform::Now();
  // The third and fourth digits of the four-digit year.
  const std::string year = JustifyRight(NumberText(t.year), 4, '0');
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + year.substr(2, 2);
}

std::string TimeText() {
  const platform::DosDateTime t = platform::Now();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::int32_t SecondsSinceMidnight() {
  const platform::DosDateTime t = platform::Now();
  // 23:59:59 gives (23 * 60 + 59) * 60 + 59 = 86399.
  return (t.hour * 60 + t.minute) * 60 + t.second;
}

}  // namespace common
