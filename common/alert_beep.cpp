/*
 * Sounds two falling tones in turn; the closing NoSound ends the second one.
 */
#include "common/alert_beep.h"

#include "platform/core/host_wait.h"
#include "platform/pc/local_output.h"

namespace common {

void AlertBeep() {
  platform::Sound(800);
  platform::Delay(150);
  platform::Sound(600);
  platform::Delay(100);
  platform::NoSound();
}

}  // namespace common
