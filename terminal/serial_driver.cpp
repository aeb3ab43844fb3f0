// The serial driver: COM1..COM4 on 8250/16450 UARTs, interrupt driven.
//
// Sections: register tables; the port and slot records; ring helpers; modem
// lines and flow control; the interrupt service routine and its four entry
// routines; start-up and exit handler; open; close; the main-flow operations.
//
// Invariants:
// - A ring is empty when head = tail and full when head + 1 (wrapping) = tail,
//   so it holds at most size - 1 bytes.
// - The main flow writes TxHead and RxTail, the service routine RxHead and
//   TxTail. Every main-flow read-modify-write of an index, every count and
//   every decision that pairs TxEnabled/TxIdle with a THR write runs with
//   interrupts disabled.
// - TxIdle is true exactly when no transmit interrupt is to be expected, so
//   the next byte must go straight to THR; every THR write clears it.
// - A slot lives while at least one open port uses it: its first port hooks
//   the vector and unmasks the IRQ, its last one masks the IRQ and puts the
//   saved vector back.
#include "terminal/serial_driver.h"

#include <array>
#include <cstdint>
#include <new>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"

namespace terminal {
namespace {

// ---------------------------------------------------------------------------
// Registers
//
// UART, relative to the port's base (8250 names):
//   +0  RBR (read) / THR (write); DLL while LCR.DLAB is set
//   +1  IER; DLM while LCR.DLAB is set
//   +2  IIR (read)
//   +3  LCR   bits 0-1 word length - 5, bit 2 two stop bits, bits 3-5 parity,
//             bit 7 DLAB
//   +4  MCR   bit 0 DTR, bit 1 RTS, bit 3 OUT2 (gates the IRQ line)
//   +5  LSR   bit 4 break
//   +6  MSR   bit 4 CTS, bit 5 DSR, bit 7 DCD
// 8259 master: 20h command (EOI), 21h interrupt mask (bit n masks IRQ n).
constexpr std::uint16_t RegData = 0;  // RBR / THR / DLL
constexpr std::uint16_t RegIer = 1;   // IER / DLM
constexpr std::uint16_t RegIir = 2;
constexpr std::uint16_t RegLcr = 3;
constexpr std::uint16_t RegMcr = 4;
constexpr std::uint16_t RegLsr = 5;
constexpr std::uint16_t RegMsr = 6;

constexpr std::uint8_t LcrDlab = 0x80;
constexpr std::uint8_t LcrTwoStopBits = 0x04;
constexpr std::uint8_t McrDtr = 0x01;
constexpr std::uint8_t McrRts = 0x02;
constexpr std::uint8_t McrOnLine = 0x0B;     // DTR, RTS, OUT2
constexpr std::uint8_t IerAllCauses = 0x0F;  // data, THRE, line status, modem status
constexpr std::uint8_t LsrBreak = 0x10;
constexpr std::uint8_t MsrCts = 0x10;
constexpr std::uint8_t MsrDsr = 0x20;
constexpr std::uint8_t MsrDcd = 0x80;
constexpr std::uint8_t IirNotAUart = 0xF8;  // bits no 8250 ever sets

// IIR values, compared as whole bytes: anything else (bit 0 set, or FIFO
// bits) means the port has nothing more pending.
constexpr std::uint8_t IirLineStatus = 0x06;
constexpr std::uint8_t IirReceivedData = 0x04;
constexpr std::uint8_t IirTransmitEmpty = 0x02;
constexpr std::uint8_t IirModemStatus = 0x00;

constexpr std::uint16_t PicCommand = 0x20;
constexpr std::uint16_t PicMask = 0x21;
constexpr std::uint8_t PicEndOfInterrupt = 0x20;

constexpr std::uint8_t Xon = 0x11;
constexpr std::uint8_t Xoff = 0x13;

constexpr std::int32_t UartClock = 115200;
constexpr std::int32_t MinRate = 50;
constexpr int MinRingSize = 2;
constexpr int MaxRingSize = 32767;
constexpr std::int64_t DrainTimeoutMs = 1000;

constexpr int PortCount = 4;
constexpr int SlotCount = 4;

struct PortTableEntry {
  std::uint8_t irq;
  std::uint8_t vector;
  std::uint16_t base;
};
constexpr std::array<PortTableEntry, PortCount> PortTable = {{
    {4, 0x0C, 0x3F8},  // COM1
    {3, 0x0B, 0x2F8},  // COM2
    {4, 0x0C, 0x3E8},  // COM3
    {3, 0x0B, 0x2E8},  // COM4
}};

// ---------------------------------------------------------------------------
// Records

struct PortState {
  bool open;
  std::uint8_t slot;  // 1..4, the IrqSlot serving the port; 0 while closed
  std::uint8_t irq;
  std::uint8_t vector;
  std::uint16_t base;
  std::uint8_t modemStatus;  // last MSR read
  bool xonXoffOut;
  bool ctsFlow;
  bool dsrFlow;
  bool dcdFlow;
  bool xonXoffIn;
  bool rtsFlow;
  bool dtrFlow;
  bool passFlowChars;
  bool txEnabled;  // no hold of any kind
  bool rxEnabled;  // the remote is not paused by us
  bool xoffReceived;
  bool ctsHold;
  bool dsrHold;
  bool dcdHold;
  bool txIdle;
  std::uint8_t pendingCtl;  // XON/XOFF for the next transmit interrupt; 0 none
  std::uint8_t* rxBuffer;
  std::uint16_t rxSize;
  std::uint16_t rxHead;
  std::uint16_t rxTail;
  std::uint8_t* txBuffer;
  std::uint16_t txSize;
  std::uint16_t txHead;
  std::uint16_t txTail;
  bool rxOwned;
  bool txOwned;
};

struct IrqSlot {
  std::uint8_t count;  // ports in the slot
  std::uint8_t slotVector;
  platform::InterruptHandler savedVector;
  std::uint16_t nextStart;                     // 1..count, where the last interrupt started
  std::array<std::uint16_t, PortCount> ports;  // port numbers, entries 1..count
};

std::array<PortState, PortCount + 1> Ports{};      // [1..4]
std::array<PortOptions, PortCount + 1> Options{};  // [1..4]
std::array<IrqSlot, SlotCount + 1> Slots{};        // [1..4]
std::uint8_t LastError = 0;

bool ValidPort(int port) { return port >= 1 && port <= PortCount; }

void ApplyOptions(PortState& p, const PortOptions& o) {
  p.xonXoffOut = o.xonXoffOut;
  p.ctsFlow = o.ctsFlow;
  p.dsrFlow = o.dsrFlow;
  p.dcdFlow = o.dcdFlow;
  p.xonXoffIn = o.xonXoffIn;
  p.rtsFlow = o.rtsFlow;
  p.dtrFlow = o.dtrFlow;
  p.passFlowChars = o.passFlowChars;
  p.rxSize = o.rxSize;
  p.txSize = o.txSize;
}

PortState DefaultPortState(int port) {
  const PortTableEntry& t = PortTable[port - 1];
  PortState p{};
  p.irq = t.irq;
  p.vector = t.vector;
  p.base = t.base;
  ApplyOptions(p, PortOptions{});
  p.txEnabled = true;
  p.rxEnabled = true;
  p.txIdle = true;
  p.rxOwned = true;
  p.txOwned = true;
  return p;
}

// ---------------------------------------------------------------------------
// Rings

std::uint16_t NextIndex(std::uint16_t index, std::uint16_t size) {
  return static_cast<std::uint16_t>(index + 1 == size ? 0 : index + 1);
}

int HeldBytes(std::uint16_t head, std::uint16_t tail, std::uint16_t size) {
  return head >= tail ? head - tail : head - tail + size;
}

int RxHeld(const PortState& p) { return HeldBytes(p.rxHead, p.rxTail, p.rxSize); }
int TxHeld(const PortState& p) { return HeldBytes(p.txHead, p.txTail, p.txSize); }

// ---------------------------------------------------------------------------
// Modem lines and flow control

void SetModemLine(PortState& p, std::uint8_t bit, bool on) {
  const std::uint8_t mcr = platform::PortIn(p.base + RegMcr);
  platform::PortOut(p.base + RegMcr, on ? mcr | bit : mcr & ~bit);
}
void SetDtr(PortState& p, bool on) { SetModemLine(p, McrDtr, on); }
void SetRts(PortState& p, bool on) { SetModemLine(p, McrRts, on); }

// XON/XOFF go out even while output is held: straight to THR when the
// transmitter is idle, else at the next transmit interrupt.
void SendFlowChar(PortState& p, std::uint8_t ch) {
  if (p.txIdle) {
    platform::PortOut(p.base + RegData, ch);
    p.txIdle = false;
  } else {
    p.pendingCtl = ch;
  }
}

bool PausesRemote(const PortState& p) { return p.xonXoffIn || p.rtsFlow || p.dtrFlow; }

// PauseReceive (pause) and ResumeReceive (!pause): XOFF or XON, DTR and RTS
// low or high, as the options ask; only when the remote is not already so.
void SetRemotePaused(PortState& p, bool pause) {
  if (p.rxEnabled != pause) return;
  platform::DisableInterrupts();
  if (p.xonXoffIn) SendFlowChar(p, pause ? Xoff : Xon);
  if (p.dtrFlow) SetDtr(p, !pause);
  if (p.rtsFlow) SetRts(p, !pause);
  p.rxEnabled = !pause;
  platform::EnableInterrupts();
}
void PauseReceive(PortState& p) { SetRemotePaused(p, true); }
void ResumeReceive(PortState& p) { SetRemotePaused(p, false); }

void ResumeTransmit(PortState& p) {
  p.txEnabled = true;
  platform::DisableInterrupts();
  if (p.txHead != p.txTail && p.txIdle) {
    platform::PortOut(p.base + RegData, p.txBuffer[p.txTail]);
    p.txTail = NextIndex(p.txTail, p.txSize);
    p.txIdle = false;
  }
  platform::EnableInterrupts();
}

void UpdateModemHolds(PortState& p) {
  p.ctsHold = p.ctsFlow && (p.modemStatus & MsrCts) == 0;
  p.dsrHold = p.dsrFlow && (p.modemStatus & MsrDsr) == 0;
  p.dcdHold = p.dcdFlow && (p.modemStatus & MsrDcd) == 0;
}

bool AnyModemHold(const PortState& p) { return p.ctsHold || p.dsrHold || p.dcdHold; }

// ---------------------------------------------------------------------------
// Interrupt service

[[gnu::noinline]] void ReceiveByte(PortState& p) {
  const std::uint8_t b = platform::PortIn(p.base + RegData);
  const bool flowChar = b == Xon || b == Xoff;
  if (p.passFlowChars || !flowChar) {
    const std::uint16_t next = NextIndex(p.rxHead, p.rxSize);
    if (next != p.rxTail) {  // else the ring is full and the byte is lost
      p.rxBuffer[p.rxHead] = b;
      p.rxHead = next;
    }
    if (PausesRemote(p) && p.rxEnabled && RxHeld(p) > p.rxSize - p.rxSize / 4) PauseReceive(p);
  }
  if (p.xonXoffOut) {
    if (b == Xoff) {
      p.xoffReceived = true;
      p.txEnabled = false;
    } else if (b == Xon) {
      p.xoffReceived = false;
      if (!AnyModemHold(p)) ResumeTransmit(p);
    }
  }
}

[[gnu::always_inline]] inline void TransmitNext(PortState& p) {
  if (p.pendingCtl != 0) {
    platform::PortOut(p.base + RegData, p.pendingCtl);
    p.pendingCtl = 0;
  } else if (p.txHead != p.txTail && p.txEnabled) {
    platform::PortOut(p.base + RegData, p.txBuffer[p.txTail]);
    p.txTail = NextIndex(p.txTail, p.txSize);
  } else {
    p.txIdle = true;
  }
}

[[gnu::noinline]] void ModemStatusChanged(PortState& p) {
  p.modemStatus = platform::PortIn(p.base + RegMsr);
  UpdateModemHolds(p);
  if (AnyModemHold(p) || p.xoffReceived) {
    p.txEnabled = false;
  } else if (!p.txEnabled) {
    ResumeTransmit(p);
  }
}

// Serves every pending cause of one port until its IIR reports none.
[[gnu::always_inline]] inline void ServePort(PortState& p) {
  // The base never changes while the port is open: held apart from the
  // record, it need not be read back after every store the handlers make.
  const std::uint16_t iir = p.base + RegIir;
  for (;;) {
    switch (platform::PortIn(iir)) {
      case IirLineStatus:
        // A break arrives as a NUL in RBR: take it out so it is not data.
        if ((platform::PortIn(p.base + RegLsr) & LsrBreak) != 0) platform::PortIn(p.base + RegData);
        break;
      case IirReceivedData: ReceiveByte(p); break;
      case IirTransmitEmpty: TransmitNext(p); break;
      case IirModemStatus: ModemStatusChanged(p); break;
      default: return;
    }
  }
}

// Interrupts are enabled again at once so higher-priority lines may nest;
// the EOI goes out only at the very end, so the 8259 holds this line off
// until then. Each interrupt starts with the next port of the slot, so no
// port of a shared line starves. Inline in each slot's entry, so the slot is
// a fixed address there.
[[gnu::always_inline]] inline void ServiceInterrupt(IrqSlot& slot) {
  platform::EnableInterrupts();
  const int count = slot.count;
  if (count > 0) {
    // nextStart is 1-based: the port after the last interrupt's first, or
    // the slot's first once past its end (a port may have left meanwhile).
    int entry = slot.nextStart >= count ? 0 : slot.nextStart;
    slot.nextStart = static_cast<std::uint16_t>(entry + 1);
    for (int i = 0; i < count; ++i) {
      ServePort(Ports[slot.ports[entry]]);
      if (++entry == count) entry = 0;
    }
  }
  platform::DisableInterrupts();
  platform::PortOut(PicCommand, PicEndOfInterrupt);
}

template <int S>
void SlotEntry() {
  ServiceInterrupt(Slots[S]);
}
constexpr std::array<platform::InterruptHandler, SlotCount + 1> SlotEntries = {nullptr, SlotEntry<1>, SlotEntry<2>,
                                                                               SlotEntry<3>, SlotEntry<4>};

// ---------------------------------------------------------------------------
// Slots

// Joins the slot already serving the port's vector, else takes the first
// empty one, hooking the vector and unmasking the IRQ. Runs with interrupts
// disabled. False when no slot is free.
bool JoinSlot(int port) {
  PortState& p = Ports[port];
  int free = 0;
  for (int s = 1; s <= SlotCount; ++s) {
    IrqSlot& slot = Slots[s];
    if (slot.count > 0 && slot.slotVector == p.vector) {
      slot.ports[slot.count] = static_cast<std::uint16_t>(port);
      slot.count++;
      p.slot = static_cast<std::uint8_t>(s);
      return true;
    }
    if (slot.count == 0 && free == 0) free = s;
  }
  if (free == 0) return false;
  IrqSlot& slot = Slots[free];
  slot.count = 1;
  slot.ports[0] = static_cast<std::uint16_t>(port);
  slot.slotVector = p.vector;
  slot.savedVector = platform::GetInterruptVector(p.vector);
  platform::SetInterruptVector(p.vector, SlotEntries[free]);
  platform::PortOut(PicMask, platform::PortIn(PicMask) & ~(1u << p.irq));
  p.slot = static_cast<std::uint8_t>(free);
  return true;
}

void LeaveSlot(int port) {
  PortState& p = Ports[port];
  IrqSlot& slot = Slots[p.slot];
  platform::DisableInterrupts();
  for (int i = 0; i < slot.count; ++i) {
    if (slot.ports[i] == port) {
      slot.ports[i] = slot.ports[slot.count - 1];
      slot.count--;
      break;
    }
  }
  if (slot.count == 0) {
    platform::PortOut(PicMask, platform::PortIn(PicMask) | (1u << p.irq));
    platform::SetInterruptVector(slot.slotVector, slot.savedVector);
  }
  platform::EnableInterrupts();
  p.slot = 0;
}

// ---------------------------------------------------------------------------
// Buffers

void FreeBuffers(PortState& p) {
  if (p.rxOwned) {
    delete[] p.rxBuffer;
    p.rxBuffer = nullptr;
  }
  if (p.txOwned) {
    delete[] p.txBuffer;
    p.txBuffer = nullptr;
  }
}

// The rings are allocated at open, never later. The sizes are already capped
// at 32767 bytes each, so on this host the memory error (7) can only mean that
// the allocator refused; the check stays so that a refusal is a failed open,
// not a crash. Where a DOS heap needed a trial allocation that was given back
// and taken again, the rings allocated here are simply kept (or freed if the
// open fails later).
bool AllocateBuffers(PortState& p) {
  p.rxOwned = p.rxBuffer == nullptr;
  p.txOwned = p.txBuffer == nullptr;
  if (p.rxOwned) p.rxBuffer = new (std::nothrow) std::uint8_t[p.rxSize];
  if (p.txOwned) p.txBuffer = new (std::nothrow) std::uint8_t[p.txSize];
  if (p.rxBuffer != nullptr && p.txBuffer != nullptr) return true;
  FreeBuffers(p);
  return false;
}

std::uint8_t LcrFor(int dataBits, int stopBits, char parity) {
  std::uint8_t lcr = static_cast<std::uint8_t>(dataBits - 5);
  if (stopBits == 2) lcr |= LcrTwoStopBits;
  switch (parity) {
    case 'O': lcr |= 0x08; break;
    case 'E': lcr |= 0x18; break;
    case '1': lcr |= 0x28; break;  // mark
    case '0': lcr |= 0x38; break;  // space
    default: break;                // N
  }
  return lcr;
}

bool KnownParity(char parity) {
  return parity == 'N' || parity == 'O' || parity == 'E' || parity == '1' || parity == '0';
}

// Validates the arguments and options in the fixed order; 0 when all pass.
std::uint8_t CheckOpen(const PortState& p, std::int32_t rate, int dataBits, int stopBits, char parity) {
  if (rate < MinRate || rate > UartClock) return 2;
  if (dataBits < 5 || dataBits > 8) return 3;
  if (stopBits != 1 && stopBits != 2) return 4;
  if (!KnownParity(parity)) return 5;
  if (p.rxSize < MinRingSize || p.rxSize > MaxRingSize || p.txSize < MinRingSize || p.txSize > MaxRingSize) return 6;
  return 0;
}

// Drains, quietens the UART (dropping the modem lines unless keepLine), leaves
// the slot and frees the rings.
void ClosePort(int port, bool keepLine) {
  if (!ValidPort(port) || !Ports[port].open) return;
  PortState& p = Ports[port];
  // The allowance starts again whenever the interrupt side took a byte, so a
  // slow line drains fully and only a stalled one (XOFF, CTS low, dead peer)
  // loses the rest.
  std::uint16_t lastTail = p.txTail;
  std::int64_t lastProgress = platform::MonotonicMs();
  while (ComOutputCount(port) > 0) {
    platform::HostWait(1);
    const std::int64_t now = platform::MonotonicMs();
    if (p.txTail != lastTail) {
      lastTail = p.txTail;
      lastProgress = now;
    } else if (now - lastProgress >= DrainTimeoutMs) {
      break;
    }
  }
  platform::PortOut(p.base + RegIer, 0);
  if (!keepLine) platform::PortOut(p.base + RegMcr, 0);
  LeaveSlot(port);
  FreeBuffers(p);
  p.open = false;
}

// ComPutChar's wait while the transmit ring is full; false once the
// allowance is used up. Measured on the clock rather than by counting waits:
// a host wait may return early when a line becomes ready, and the allowance
// is 1000 ms. Out of line: every character of the door's output passes
// ComPutChar, and the clock is read only once the ring is full.
[[gnu::noinline]] bool WaitForRingRoom(const PortState& p, std::uint16_t next) {
  const std::int64_t start = platform::MonotonicMs();
  while (next == p.txTail) {
    if (platform::MonotonicMs() - start >= DrainTimeoutMs) return false;
    platform::HostWait(1);
  }
  return true;
}

int HeldWithInterruptsOff(int port, int (*held)(const PortState&)) {
  if (!ValidPort(port) || !Ports[port].open) return 0;
  platform::DisableInterrupts();
  const int n = held(Ports[port]);
  platform::EnableInterrupts();
  return n;
}

void CloseAllPorts() {
  for (int port = 1; port <= PortCount; ++port) ComClose(port);
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations

void ComDriverStartUp() {
  for (int port = 1; port <= PortCount; ++port) {
    // Only a test starts the driver twice; a ring left from before is freed.
    FreeBuffers(Ports[port]);
    Ports[port] = DefaultPortState(port);
    Options[port] = PortOptions{};
  }
  for (int s = 1; s <= SlotCount; ++s) {
    Slots[s] = IrqSlot{};
    Slots[s].nextStart = 1;
  }
  LastError = 0;
  platform::AddExitHandler(CloseAllPorts);
}

PortOptions& ComOptions(int port) { return Options[ValidPort(port) ? port : 0]; }

std::uint8_t ComLastError() { return LastError; }

bool ComOpen(int port, std::int32_t rate, int dataBits, int stopBits, char parity) {
  if (!ValidPort(port)) {
    LastError = 1;
    return false;
  }
  PortState& p = Ports[port];
  if (p.open) {
    ComClose(port);
  } else {
    platform::PortOut(p.base + RegIer, 0);
    platform::PortOut(p.base + RegMcr, 0);
  }
  ApplyOptions(p, Options[port]);
  if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
  LastError = CheckOpen(p, rate, dataBits, stopBits, parity);
  if (LastError == 0 && !AllocateBuffers(p)) LastError = 7;
  if (LastError == 0 && (platform::PortIn(p.base + RegIir) & IirNotAUart) != 0) {
    FreeBuffers(p);
    LastError = 8;
  }
  if (LastError != 0) return false;
  p.rxHead = p.rxTail = p.txHead = p.txTail = 0;
  p.pendingCtl = 0;

  const std::int32_t divisor = UartClock / rate;
  platform::PortOut(p.base + RegLcr, LcrDlab);
  platform::PortOut(p.base + RegIer, static_cast<std::uint8_t>(divisor >> 8));     // DLM
  platform::PortOut(p.base + RegData, static_cast<std::uint8_t>(divisor & 0xFF));  // DLL
  platform::PortOut(p.base + RegLcr, LcrFor(dataBits, stopBits, parity));

  platform::PortIn(p.base + RegLsr);
  p.modemStatus = platform::PortIn(p.base + RegMsr);
  platform::PortIn(p.base + RegData);
  p.xoffReceived = false;
  p.txIdle = true;
  p.rxEnabled = true;

  platform::DisableInterrupts();
  if (!JoinSlot(port)) {
    platform::EnableInterrupts();
    FreeBuffers(p);
    LastError = 9;
    return false;
  }
  p.open = true;
  platform::PortOut(p.base + RegMcr, McrOnLine);
  platform::PortOut(p.base + RegIer, IerAllCauses);
  platform::EnableInterrupts();

  UpdateModemHolds(p);
  p.txEnabled = !AnyModemHold(p);
  return true;
}

void ComClose(int port) { ClosePort(port, false); }
void ComCloseKeepLine(int port) { ClosePort(port, true); }

bool ComPutChar(int port, std::uint8_t byte) {
  if (!ValidPort(port) || !Ports[port].open) return false;
  PortState& p = Ports[port];
  const std::uint16_t next = NextIndex(p.txHead, p.txSize);
  if (next == p.txTail && !WaitForRingRoom(p, next)) return false;
  platform::DisableInterrupts();
  if (p.txEnabled && p.txIdle) {
    platform::PortOut(p.base + RegData, byte);
    p.txIdle = false;
  } else {
    p.txBuffer[p.txHead] = byte;
    p.txHead = next;
  }
  platform::EnableInterrupts();
  return true;
}

bool ComGetChar(int port, std::uint8_t& byte) {
  if (!ValidPort(port) || !Ports[port].open) return false;
  PortState& p = Ports[port];
  bool got = false;
  platform::DisableInterrupts();
  if (p.rxHead != p.rxTail) {
    byte = p.rxBuffer[p.rxTail];
    p.rxTail = NextIndex(p.rxTail, p.rxSize);
    got = true;
  }
  const int held = RxHeld(p);
  platform::EnableInterrupts();
  if (!p.rxEnabled && PausesRemote(p) && held < p.rxSize / 2) ResumeReceive(p);
  return got;
}

bool ComCharWaiting(int port) {
  if (!ValidPort(port) || !Ports[port].open) return false;
  return Ports[port].rxHead != Ports[port].rxTail;
}

int ComInputCount(int port) { return HeldWithInterruptsOff(port, RxHeld); }
int ComOutputCount(int port) { return HeldWithInterruptsOff(port, TxHeld); }

void ComPurgeInput(int port) {
  if (!ValidPort(port) || !Ports[port].open) return;
  PortState& p = Ports[port];
  platform::DisableInterrupts();
  p.rxHead = 0;
  p.rxTail = 0;
  platform::EnableInterrupts();
  ResumeReceive(p);
}

bool ComCarrier(int port) {
  if (!ValidPort(port)) return false;
  return (platform::PortIn(Ports[port].base + RegMsr) & MsrDcd) != 0;
}

}  // namespace terminal
