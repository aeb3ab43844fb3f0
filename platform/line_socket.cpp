// A stream socket or a pty under an emulated UART: a line without modem lines.
//
// What "carrier" means here is decided in host_line.cpp (the peer is still
// there); this file only moves bytes and hangs up. The peers' ways of saying
// goodbye, all of them a lost carrier:
//   socket     read 0, ECONNRESET; write EPIPE (MSG_NOSIGNAL: no SIGPIPE)
//   pty slave  the master closed: read 0 or EIO, write EIO, poll HUP
//   pty master the slave closed: poll HUP, read EIO (writes still succeed)
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line_device.h"

namespace platform {
namespace {

LineIo Classify(ssize_t n) {
  if (n >= 0) return LineIo::Done;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return LineIo::Again;
  return LineIo::Lost;
}

class StreamLine final : public LineDevice {
 public:
  StreamLine(LineFd fd, bool isSocket) : LineDevice(fd), isSocket_(isSocket) {}
  bool HasModemLines() const override { return false; }
  const char* KindName() const override { return isSocket_ ? "socket" : "pty"; }

  LineIo Read(std::uint8_t* buf, std::size_t room, std::size_t& got) override {
    got = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    const ssize_t n = isSocket_ ? recv(fd_.fd, buf, room, MSG_DONTWAIT) : read(fd_.fd, buf, room);
    if (n == 0) return LineIo::Lost;
    const LineIo r = Classify(n);
    if (r == LineIo::Done) got = static_cast<std::size_t>(n);
    return r;
  }

  LineIo Write(const std::uint8_t* buf, std::size_t n, std::size_t& put) override {
    put = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    const ssize_t w = isSocket_ ? send(fd_.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(fd_.fd, buf, n);
    const LineIo r = Classify(w);
    if (r == LineIo::Done) put = static_cast<std::size_t>(w);
    return r;
  }

  void HangUp() override {
    if (fd_.fd >= 0 && isSocket_) shutdown(fd_.fd, SHUT_RDWR);
    CloseFd();
  }

 private:
  bool isSocket_;
};

}  // namespace

std::unique_ptr<LineDevice> MakeStreamLine(LineFd fd, bool isSocket) {
  return std::make_unique<StreamLine>(fd, isSocket);
}

}  // namespace platform
