// linecheck: is my line reachable?
//
//   linecheck [PORT [RATE]]      PORT 1..4 (default 1), RATE 50..115200 (38400)
//
// Drives one emulated UART register by register, exactly as a DOS program
// would, over the host line KIOSKA_COMn names: sets the divisor, 8N1, raises
// DTR, RTS and OUT2, says hello, and echoes every byte that comes back,
// polling LSR (no interrupts). It shows the modem lines and what arrives.
// Ends when the remote sends Ctrl-C (03h) or on Ctrl-C here (code 0), when
// the carrier is lost (code 1); code 2 when the line cannot be had, 3 for a
// bad command line. At the end it drops DTR, which hangs a socket or pty up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/program_info.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/host_line.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/uart.h"

namespace {

constexpr char Usage[] =
    "Usage: linecheck [PORT [RATE]]\n"
    "Opens COM PORT (1..4, default 1) on the host line KIOSKA_COMn names, at RATE\n"
    "(50..115200, default 38400) 8N1, says hello and echoes what comes back.\n"
    "Ctrl-C from either side ends it.\n"
    "\n"
    "  --help     print this summary\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 ended by Ctrl-C; 1 carrier lost; 2 the line cannot be had;\n"
    "3 a bad command line.\n";

enum : std::uint16_t { Rbr = 0, Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6 };

int port = 1;
std::uint16_t base = 0x3F8;
long received = 0;
bool hadCarrier = false;

std::uint8_t In(std::uint16_t reg) { return platform::PortIn(base + reg); }
void Out(std::uint16_t reg, std::uint8_t v) { platform::PortOut(base + reg, v); }

std::string LineName() {
  const std::string v = platform::NamedLineSetting(port);
  return "KIOSKA_COM" + std::to_string(port) + "=" +
         (!v.empty() ? v : "(unset: /dev/ttyS" + std::to_string(port - 1) + ")");
}

void ShowModemLines(const char* when) {
  const std::uint8_t msr = In(Msr);
  std::printf("%s: DCD %s, CTS %s, DSR %s, RI %s\n", when, (msr & 0x80) ? "on" : "off", (msr & 0x10) ? "on" : "off",
              (msr & 0x20) ? "on" : "off", (msr & 0x40) ? "on" : "off");
  std::fflush(stdout);
}

void CheckCarrier() {
  const bool dcd = (In(Msr) & 0x80) != 0;
  if (hadCarrier && !dcd) {
    std::printf("carrier lost after %ld bytes received\n", received);
    std::fflush(stdout);
    platform::Halt(1);
  }
  hadCarrier = hadCarrier || dcd;
}

void Send(std::uint8_t b) {
  while ((In(Lsr) & 0x20) == 0) {  // THR busy: the line is not taking output
    platform::HostWait(10);
    CheckCarrier();
  }
  Out(Thr, b);
}

void Finish() {
  Out(Ier, 0);
  Out(Mcr, 0);  // DTR, RTS, OUT2 off, as a driver's close does
  std::printf("received %ld bytes\n", received);
  std::fflush(stdout);
}

void Run(int argc, char** argv) {
  const long rate = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 38400;
  port = argc > 1 ? std::atoi(argv[1]) : 1;
  if (argc > 3 || port < 1 || port > 4 || rate < 50 || rate > 115200) {
    std::fputs(Usage, stderr);
    platform::Halt(3);
  }
  base = platform::ComBase[port - 1];
  platform::InstallSignalHandlers();

  // The check a driver makes: an empty slot reads FFh.
  if ((In(Iir) & 0xF8) != 0) {
    std::printf("COM%d: no UART answers at %Xh; its line %s cannot be had\n", port, base, LineName().c_str());
    platform::Halt(2);
  }
  const auto divisor = static_cast<std::uint16_t>(115200 / rate);
  Out(Ier, 0);
  Out(Lcr, 0x80);
  Out(Dll, divisor & 0xFF);
  Out(Dlm, divisor >> 8);
  Out(Lcr, 0x03);
  Out(Mcr, 0x0B);
  platform::AddExitHandler(&Finish);
  In(Lsr);
  In(Rbr);
  platform::HostWait(0);  // the modem lines and speed reach the line
  std::printf("COM%d at %Xh, IRQ %d, %s, %ld 8N1 (divisor %u)\n", port, base, platform::ComIrq[port - 1],
              LineName().c_str(), 115200L / divisor, divisor);
  ShowModemLines("modem lines");
  CheckCarrier();

  const std::string hello = "linecheck: hello on COM" + std::to_string(port) + "\r\n";
  for (char c : hello) Send(static_cast<std::uint8_t>(c));
  std::printf("sent hello; echoing what comes back (Ctrl-C from either side ends)\n");
  std::fflush(stdout);

  std::uint8_t lastMsr = In(Msr) & 0xF0;
  for (;;) {
    platform::HostWait(50);
    std::string shown;
    while ((In(Lsr) & 0x01) != 0) {
      const std::uint8_t b = In(Rbr);
      ++received;
      if (b == 0x03) {
        std::printf("< %s\nCtrl-C received: done\n", shown.c_str());
        platform::Halt(0);
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      shown += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b)) : std::string(hex);
      Send(b);
    }
    if (!shown.empty()) {
      std::printf("< %s\n", shown.c_str());
      std::fflush(stdout);
    }
    CheckCarrier();
    const std::uint8_t msr = In(Msr) & 0xF0;
    if (msr != lastMsr) ShowModemLines("modem lines changed");
    lastMsr = msr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (common::AnswerStandardOption(common::ArgumentList(argc, argv), "linecheck", Usage)) return 0;
  return platform::RunProgramMain([&] { Run(argc, argv); });
}
