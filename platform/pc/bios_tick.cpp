/*
 * Turns the door's clock into a count of BIOS ticks since midnight and builds waits on it,
 * re-reading the clock after every host wait.
 */
#include "platform/pc/bios_tick.h"

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"

namespace platform {

std::int32_t BiosTicks() {
  const DosDateTime t = Now();
  const std::int64_t hundredths = ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths;
  // The product passes 32 bits, hence the 64-bit hundredths; noon, 4320000, gives 786520.
  return static_cast<std::int32_t>(hundredths * BiosTicksPerDay / 8640000);
}

void WaitTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  const std::int32_t start = BiosTicks();
  for (;;) {
    // Adding a day before the remainder keeps midnight harmless: from 1573030 to 5 is 15 ticks.
    const std::int32_t passed = (BiosTicks() - start + BiosTicksPerDay) % BiosTicksPerDay;
    if (passed >= ticks) return;
    // The rest in milliseconds, rounded up so the wait never spins.
    const std::int64_t ms =
        (static_cast<std::int64_t>(ticks - passed) * 86400000 + BiosTicksPerDay - 1) / BiosTicksPerDay;
    HostWait(static_cast<int>(ms < 1 ? 1 : ms));
  }
}

void TickTimerWait(int seconds) { WaitTicks(static_cast<std::int32_t>(seconds * 182LL / 10)); }

}  // namespace platform
