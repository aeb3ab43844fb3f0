// The interrupt-driven serial driver for 8250/16450 UARTs on COM1..COM4.
//
// It talks only to UART and interrupt-controller registers (PortIn/PortOut),
// hooks the interrupt vectors of the lines it uses and restores them when the
// last port of a line closes. Each port has a receive ring (filled by the
// interrupt service routine, read by the main flow) and a transmit ring
// (filled by the main flow, emptied by the service routine). The main flow
// touches the rings only through these operations, which disable interrupts
// around every index update.
//
// Every wait (ComPutChar on a full ring, the drain of a close) is a 1 ms host
// wait (platform/core/host_wait.h), never a spin; the 1000 ms allowances are
// measured on platform::MonotonicMs, so a TestClock counts them.
//
// An operation on a port that is not open (or not 1..4) touches nothing:
// ComPutChar and ComGetChar give false, the counts 0, the closes and the purge
// do nothing. ComCarrier reads MSR of any port 1..4, open or not.
#pragma once

#include <cstdint>

namespace terminal {

// Per-port options a caller may change between ComDriverStartUp and ComOpen.
// ComOpen copies them into the port's state, so a change takes effect at the
// next open.
struct PortOptions {
  bool xonXoffOut = false;  // obey XOFF/XON from the remote
  bool ctsFlow = false;     // hold output while CTS is low
  bool dsrFlow = false;
  bool dcdFlow = false;
  bool xonXoffIn = false;  // pause/resume the remote with XOFF/XON
  bool rtsFlow = true;     // pause/resume the remote with RTS
  bool dtrFlow = false;
  bool passFlowChars = true;  // store received XON/XOFF bytes
  std::uint16_t rxSize = 2048;
  std::uint16_t txSize = 2048;
};

// All ports closed with their defaults; chains the exit handler that closes
// every port still open (dropping DTR) at program end. Called once.
void ComDriverStartUp();

// The options of a port (1..4) for its next ComOpen.
PortOptions& ComOptions(int port);

// Opens the port; false with ComLastError set on failure (1 port, 2 rate,
// 3 data bits, 4 stop bits, 5 parity, 6 buffer size, 7 memory, 8 no UART,
// 9 no slot). Re-opening an open port closes it first (dropping DTR). A failed
// open leaves the UART with IER 0 and MCR 0 and the port closed. The rings are
// allocated here and nowhere else; the sizes are capped at 32767 by check 6,
// so 7 only means that the allocator refused.
bool ComOpen(int port, std::int32_t rate, int dataBits, int stopBits, char parity);
std::uint8_t ComLastError();

// Drains (giving up after 1000 ms without progress), then closes; ComClose
// drops DTR, RTS and OUT2, ComCloseKeepLine leaves the modem lines as they
// are so the caller stays connected to the board.
void ComClose(int port);
void ComCloseKeepLine(int port);

// False when the transmit ring stayed full for 1000 ms (the byte is dropped).
bool ComPutChar(int port, std::uint8_t byte);
// False when nothing was received.
bool ComGetChar(int port, std::uint8_t& byte);
bool ComCharWaiting(int port);
int ComInputCount(int port);
int ComOutputCount(int port);
// Empties the receive ring and resumes the remote if it was paused.
void ComPurgeInput(int port);
// A fresh read of the modem status register's DCD bit.
bool ComCarrier(int port);

}  // namespace terminal
