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

#include "platform/lines/line_device.h"

namespace platform {
namespace {

class StreamLine final : public LineDevice {
 public:
  StreamLine(LineFd fd, bool isSocket) : LineDevice(fd), isSocket_(isSocket) {}
  bool HasModemLines() const override { return false; }
  bool IsTerminal() const override { return !isSocket_; }

  LineIo Read(std::uint8_t* buf, std::size_t room, std::size_t& got) override {
    got = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    return ReadOutcome(isSocket_ ? recv(fd_.fd, buf, room, MSG_DONTWAIT) : read(fd_.fd, buf, room), got);
  }

  LineIo Write(const std::uint8_t* buf, std::size_t n, std::size_t& put) override {
    put = 0;
    if (fd_.fd < 0) return LineIo::Lost;
    return WriteOutcome(isSocket_ ? send(fd_.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd_.fd, buf, n), put);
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
