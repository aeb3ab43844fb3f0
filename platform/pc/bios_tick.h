// The BIOS timer tick: 18.2 ticks a second, counted from midnight of the
// door's clock (clock.h, so TZ, libfaketime and the TestClock apply), and the
// waits the door measures in ticks.
#pragma once

#include <cstdint>

namespace platform {

// Ticks in a day, as the BIOS counts them (1800B0h).
inline constexpr std::int32_t BiosTicksPerDay = 0x1800B0;

// Ticks since midnight: 0 .. BiosTicksPerDay - 1.
std::int32_t BiosTicks();

// Waits until `ticks` ticks have passed, in host waits; midnight is crossed
// correctly (the count wraps at BiosTicksPerDay).
void WaitTicks(std::int32_t ticks);

// The tick-timer wait of whole seconds: seconds * 18.2 ticks (32 s is 582).
void TickTimerWait(int seconds);

}  // namespace platform
