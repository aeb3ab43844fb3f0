// A serial tty under an emulated UART: the one kind of line with real modem
// lines.
//
// The tty runs with CLOCAL and without CRTSCTS: the kernel neither hangs the
// line up on a carrier drop nor drives RTS by itself, so DCD reaches the door
// only through MSR (sampled with TIOCMGET at every host wait) and RTS is the
// UART's MCR bit alone, as on the PC.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/lines/line_device.h"

namespace platform {
namespace {

struct SpeedEntry {
  int rate;
  speed_t code;
};
constexpr std::array<SpeedEntry, 17> Speeds{{
    // clang-format off
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
    // clang-format on
}};

// The UART's clock over the divisor, as the nearest speed termios offers.
speed_t SpeedForDivisor(std::uint16_t divisor) {
  const int rate = 115200 / divisor;
  const SpeedEntry* best = &Speeds[0];
  for (const auto& s : Speeds) {
    if (std::abs(s.rate - rate) < std::abs(best->rate - rate)) best = &s;
  }
  return best->code;
}

class TtyLine final : public LineDevice {
 public:
  using LineDevice::LineDevice;
  bool HasModemLines() const override { return true; }
  bool IsTerminal() const override { return true; }

  LineIo Read(std::uint8_t* buf, std::size_t room, std::size_t& got) override {
    got = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    return ReadOutcome(read(fd_.fd, buf, room), got);  // Lost: 0 or EIO, the tty was hung up under us
  }

  LineIo Write(const std::uint8_t* buf, std::size_t n, std::size_t& put) override {
    put = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    return WriteOutcome(write(fd_.fd, buf, n), put);
  }

  ModemInputs Inputs() override {
    int bits = 0;
    if (fd_.fd < 0 || ioctl(fd_.fd, TIOCMGET, &bits) != 0) return {};
    return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0, (bits & TIOCM_CAR) != 0};
  }

  void SetModemControl(bool dtr, bool rts) override {
    if (fd_.fd < 0) return;
    int up = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int down = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (up != 0) ioctl(fd_.fd, TIOCMBIS, &up);
    if (down != 0) ioctl(fd_.fd, TIOCMBIC, &down);
  }

  // LCR: bits 0-1 word length, 2 two stop bits, 3 parity on, 4 even, 5 stick.
  void SetFraming(std::uint16_t divisor, std::uint8_t lcr) override {
    termios t{};
    if (fd_.fd < 0 || tcgetattr(fd_.fd, &t) != 0) return;
    static constexpr tcflag_t Sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= Sizes[lcr & 0x03];
    if ((lcr & 0x04) != 0) t.c_cflag |= CSTOPB;
    if ((lcr & 0x08) != 0) {
      t.c_cflag |= PARENB;
      if ((lcr & 0x10) == 0) t.c_cflag |= PARODD;
      if ((lcr & 0x20) != 0) t.c_cflag |= CMSPAR;
    }
    // A divisor of 0 stops a real 8250's clock; the line keeps its speed.
    if (divisor != 0) cfsetspeed(&t, SpeedForDivisor(divisor));
    tcsetattr(fd_.fd, TCSANOW, &t);
  }

  void SetBreak(bool on) override {
    if (fd_.fd >= 0) ioctl(fd_.fd, on ? TIOCSBRK : TIOCCBRK);
  }

  // A tty is hung up by its DTR (already dropped); the descriptor stays, so
  // raising DTR again can take the next call.
  void HangUp() override {}
};

}  // namespace

bool MakeLineRaw(LineFd& line) {
  termios t{};
  if (tcgetattr(line.fd, &t) != 0) return false;
  line.savedTermios = t;
  line.haveTermios = true;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(line.fd, TCSANOW, &t) == 0;
}

bool TtyHasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

std::unique_ptr<LineDevice> MakeTtyLine(LineFd fd) { return std::make_unique<TtyLine>(fd); }

}  // namespace platform
