// The current date and time as the door stamps and shows them, read from the
// host clock (platform/core/clock.h, so a test clock applies).
#pragma once

#include <cstdint>
#include <string>

#include "common/packed_date_time.h"

namespace common {

// Now, packed (seconds rounded down to even, as DOS packs them).
PackedDateTime PackedNow();

// The date as MM-DD-YY (03-07-95): the year's last two digits.
std::string DateText();

// Seconds after midnight, local time.
std::int32_t SecondsSinceMidnight();

// The time of day as HH:MM:SS, 24-hour (07:05:09).
std::string TimeText();

}  // namespace common
