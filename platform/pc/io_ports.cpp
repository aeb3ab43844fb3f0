#include "platform/pc/io_ports.h"

#include "platform/core/runtime.h"
#include "platform/lines/host_line.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/pc/video.h"

namespace platform {
namespace {

void SerialHardwareAtExit() { SettleLinesAtExit(); }

// Chained before main runs, so it is the last handler of all: the serial
// driver's own exit handler (chained at its start-up) closes its ports first,
// and the MCR it leaves is what reaches the lines.
const bool exitHandlerChained = (AddExitHandler(&SerialHardwareAtExit), true);

}  // namespace

std::uint8_t OtherPortIn(std::uint16_t port) {
  if (port == pic::CommandPort || port == pic::MaskPort) return pic::Read(port);
  if (port == CgaStatusPort) return CgaStatusRead();
  return 0xFF;
}

void OtherPortOut(std::uint16_t port, std::uint8_t value) {
  if (port == pic::CommandPort || port == pic::MaskPort) pic::Write(port, value);
}

void ResetPcHardwareForTest() {
  (void)exitHandlerChained;
  ResetUarts();
  pic::Reset();
  ResetInterrupts();
  AddExitHandler(&SerialHardwareAtExit);
}

}  // namespace platform
