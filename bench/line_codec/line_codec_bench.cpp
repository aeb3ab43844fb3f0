// The line's telnet layer and UTF-8 translation, measured where a caller
// feels them: a long listing sent through the door's own SendText to a
// caller on a socketpair who reads as fast as it can.
//
//   kioska_bench_line_codec MODE [BYTES]
//     MODE  raw (KIOSKA_COM1=fd:N), telnet (telnet:fd:N), utf8 (fd:N with
//           the UTF-8 translation), telnet-utf8 (both)
//
// The listing is lines of 79 bytes and CR LF, each holding three bytes of
// the upper half (a box line, an accented letter, FFh), so both layers have
// work on every line. Prints the listing bytes, the bytes the caller received
// (FFh doubled, UTF-8 forms, the opening), the seconds and the caller's
// received bytes per second.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/caller_port.h"
#include "platform/core/host_wait.h"
#include "platform/lines/host_line.h"
#include "platform/lines/line_charset.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace {

std::string Listing(long bytes) {
  std::string s;
  s.reserve(static_cast<std::size_t>(bytes) + 81);
  for (long i = 0; static_cast<long>(s.size()) < bytes; ++i) {
    s += "#" + std::to_string(1000 + i % 9000) + " 03/03/94  Caf\x82 table, " + std::string(44, 'a' + i % 26) +
         " \xC4\xFF" + std::to_string(i % 10) + "\r\n";
  }
  return s;
}

// What the caller receives for the listing.
long WireBytes(const std::string& text, bool telnet, bool utf8) {
  long n = telnet ? 15 : 0;  // the opening
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    std::uint8_t form[platform::MaxUtf8PerByte];
    if (utf8) {
      n += static_cast<long>(platform::EncodeCp437AsUtf8(b, form));
    } else {
      n += telnet && b == 0xFF ? 2 : 1;
    }
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool telnet = mode == "telnet" || mode == "telnet-utf8";
  const bool utf8 = mode == "utf8" || mode == "telnet-utf8";
  if (!telnet && !utf8 && mode != "raw") {
    std::fprintf(stderr, "usage: %s raw|telnet|utf8|telnet-utf8 [BYTES]\n", argv[0]);
    return 2;
  }
  const std::string text = Listing(argc > 2 ? std::atol(argv[2]) : 8L << 20);
  const long expect = WireBytes(text, telnet, utf8);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 2;
  long got = 0;
  std::thread reader([&] {
    static char buf[1 << 16];
    while (got < expect) {
      const ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;
      got += n;
    }
  });
  terminal::InitLocalScreen();
  bench::OpenCallerOn((telnet ? "telnet:fd:" : "fd:") + std::to_string(sv[1]));
  if (utf8) platform::SetLineCharset(1, platform::LineCharset::Utf8);

  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < text.size(); at += 81) terminal::SendText(1, std::string_view(text).substr(at, 81));
  terminal::ComCloseKeepLine(1);
  platform::HostWait(0);
  reader.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-12s %9zu listing bytes %9ld received %7.3f s %10.0f received bytes/s\n", mode.c_str(), text.size(),
              got, seconds, got / seconds);
  if (got != expect) std::printf("  (expected %ld bytes)\n", expect);
  close(sv[1]);
  return got == expect ? 0 : 1;
}
