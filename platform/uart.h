// The PC's serial ports, emulated: four 8250/16450-compatible UARTs (no FIFO)
// on host lines (platform/host_line.h).
//
//   COM1 3F8h IRQ 4    COM2 2F8h IRQ 3    COM3 3E8h IRQ 4    COM4 2E8h IRQ 3
//
// A UART opens its host line when a program first touches one of its
// registers; when the line cannot be had, the UART is an empty slot: every
// register reads FFh, writes go nowhere, it never interrupts.
//
// The data path is immediate on the UART's side: a byte written to THR leaves
// at once into the line's output buffer (THRE and TEMT follow) unless that
// buffer is full, when THR stays busy until a host wait makes room; RBR is
// refilled from the line's input buffer as soon as it has been read, while
// RTS is up (the emulated modem holds data back while RTS is low). The line
// never gives framing, parity or overrun errors, nor a break, so LSR bits 1-4
// stay clear and the line status cause (IIR 06h) does not arise.
//
// The MCR loop-back bit (10h) is kept but not emulated.
#pragma once

#include <cstdint>

namespace platform {

constexpr int ComPorts = 4;
constexpr std::uint16_t ComBase[ComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int ComIrq[ComPorts] = {4, 3, 4, 3};

// Port access for io_ports.cpp: the COM port (1..4) whose registers hold the
// I/O address, or 0. Every port access asks: one switch on the eight-port block.
constexpr int ComPortAt(std::uint16_t port) {
  switch (port & ~7u) {
    case ComBase[0]: return 1;
    case ComBase[1]: return 2;
    case ComBase[2]: return 3;
    case ComBase[3]: return 4;
    default: return 0;
  }
}
std::uint8_t UartRead(int com, std::uint16_t port);
void UartWrite(int com, std::uint16_t port, std::uint8_t value);

// Back to power-on; host lines closed (without hang-up), to be opened again
// at the next access.
void ResetUarts();

}  // namespace platform
