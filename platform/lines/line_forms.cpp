// The line forms of today's boards: "stdio" (the caller on descriptors 0 and
// 1), "tcp:HOST:PORT" (the door connects back to the board) and the
// "telnet:" flag in front of any form; and the parse of every KIOSKA_COMn
// setting.
//
// A stdio line is one descriptor when 0 and 1 are the same pty, tty or
// socket (then it is opened as fd:0 is, and slot 1, and 2 when it is the
// same too, let go of it at hang-up), or a pair of pipes: a PipePairLine,
// read from 0 and written to 1. Anything else (a regular file, /dev/null) is
// no line.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/lines/host_line.h"
#include "platform/lines/line_device.h"

namespace platform {
namespace {

constexpr int ConnectTimeoutMs = 5000;

bool AllDigits(const std::string& s, std::size_t maxLength) {
  return !s.empty() && s.size() <= maxLength &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A pipe pair: no modem lines; the carrier is "both pipes still open".
class PipePairLine final : public LineDevice {
 public:
  PipePairLine(LineFd in, LineFd out) : LineDevice(in), out_(out) {}
  ~PipePairLine() override { CloseOut(); }
  bool HasModemLines() const override { return false; }
  bool IsTerminal() const override { return false; }
  int OutputFd() const override { return out_.fd; }

  LineIo Read(std::uint8_t* buf, std::size_t room, std::size_t& got) override {
    got = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    return ReadOutcome(read(fd_.fd, buf, room), got);
  }
  LineIo Write(const std::uint8_t* buf, std::size_t n, std::size_t& put) override {
    put = 0;
    if (out_.fd < 0) return LineIo::Lost;
    return WriteOutcome(write(out_.fd, buf, n), put);
  }
  void HangUp() override {
    CloseFd();
    CloseOut();
  }
  void LendToChild(bool lent) override {
    LineDevice::LendToChild(lent);
    if (out_.fd >= 0 && out_.savedStatusFlags >= 0) {
      fcntl(out_.fd, F_SETFL, lent ? out_.savedStatusFlags : (out_.savedStatusFlags | O_NONBLOCK));
    }
  }
  void Release() override {
    LineDevice::Release();
    if (out_.fd >= 0 && out_.savedStatusFlags >= 0) fcntl(out_.fd, F_SETFL, out_.savedStatusFlags);
  }

 private:
  void CloseOut() {
    if (out_.fd < 0) return;
    close(out_.fd);
    out_.fd = -1;
    const int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nul >= 0) {
      dup2(nul, STDOUT_FILENO);
      close(nul);
    }
  }
  LineFd out_;
};

// Slot (0 or 1) duplicated above 2, non-blocking, its flags kept.
bool TakePipeEnd(int slot, LineFd& end) {
  end.fd = fcntl(slot, F_DUPFD_CLOEXEC, 3);
  if (end.fd < 0) return false;
  end.originalSlots = slot == STDIN_FILENO ? 1u << slot : 0;  // the out side points its slot at /dev/null itself
  const int flags = fcntl(end.fd, F_GETFL);
  if (flags >= 0) {
    end.savedStatusFlags = flags;
    fcntl(end.fd, F_SETFL, flags | O_NONBLOCK);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
bool IsPipeOrSocket(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

}  // namespace

LineDescription DescribeLine(const std::string& setting) {
  LineDescription line;
  std::string rest = setting;
  if (rest.rfind("telnet:", 0) == 0) {
    line.telnet = true;
    rest = rest.substr(7);
  }
  if (rest.rfind("fd:", 0) == 0) {
    if (!AllDigits(rest.substr(3), 9)) return LineDescription{};
    line.form = LineDescription::Form::Fd;
    line.fd = std::stoi(rest.substr(3));
  } else if (rest == "stdio") {
    line.form = LineDescription::Form::Stdio;
  } else if (rest.rfind("tcp:", 0) == 0) {
    const std::string target = rest.substr(4);
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || !AllDigits(target.substr(colon + 1), 5)) return LineDescription{};
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    line.form = LineDescription::Form::Tcp;
    line.host = host;
    line.service = target.substr(colon + 1);
  } else if (!rest.empty()) {
    line.form = LineDescription::Form::Path;
    line.path = rest;
  } else {
    return LineDescription{};
  }
  return line;
}

std::unique_ptr<LineDevice> OpenStdioLine() {
  struct stat in {
  }, out{}, err{};
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return RefuseLine(std::strerror(errno));
  auto same = [](const struct stat& a, const struct stat& b) {
    return SameFile(a, b) || (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev);
  };
  if (same(in, out)) {
    // A board that relays through a pty often gives it as stderr too.
    const unsigned alsoErr = fstat(STDERR_FILENO, &err) == 0 && same(in, err) ? 1u << STDERR_FILENO : 0;
    return OpenLineDescriptor(STDIN_FILENO, true, (1u << STDOUT_FILENO) | alsoErr);
  }
  if (!IsPipeOrSocket(in) || !IsPipeOrSocket(out)) {
    return RefuseLine("standard input and output are neither one terminal or socket nor two pipes");
  }
  LineFd readEnd, writeEnd;
  if (!TakePipeEnd(STDIN_FILENO, readEnd)) return RefuseLine(std::strerror(errno));
  if (!TakePipeEnd(STDOUT_FILENO, writeEnd)) {
    const int error = errno;
    close(readEnd.fd);
    return RefuseLine(std::strerror(error));
  }
  return std::make_unique<PipePairLine>(readEnd, writeEnd);
}

std::unique_ptr<LineDevice> OpenTcpLine(const std::string& host, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    return RefuseLine(gai_strerror(error));
  }
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    int error = connected ? 0 : errno;
    if (!connected && error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t len = sizeof error;
      const bool answered = poll(&p, 1, ConnectTimeoutMs) == 1;
      if (!answered) error = ETIMEDOUT;
      connected = answered && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (!connected) {
      why = std::strerror(error);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return RefuseLine(why);
  // Blocking again, as an inherited socket is: the line uses MSG_DONTWAIT.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OpenLineDescriptor(fd, false);
}

}  // namespace platform
