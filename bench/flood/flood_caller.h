// A telnet caller who floods the door: the kinds of flood, sent as fast as
// the door takes them on a socket without reading a byte, and sending the
// way a client does afterwards (reading meanwhile). The flood bench and the
// flood tests share it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/measure.h"

namespace bench {

// Telnet's command bytes.
constexpr char TnIac = '\xFF', TnDo = '\xFD', TnDont = '\xFE', TnSb = '\xFA', TnSe = '\xF0';

// One unit of the flood, repeated; and what ends it (a subnegotiation must
// be closed before keys count again).
inline bool FloodPattern(const std::string& kind, std::string& unit, std::string& end) {
  if (kind == "toggles" || kind == "bytewise") {
    unit = {TnIac, TnDo, '\x01', TnIac, TnDont, '\x01'};
  } else if (kind == "unknown") {
    for (int option = 40; option < 240; ++option) unit += {TnIac, TnDo, static_cast<char>(option)};
  } else if (kind == "subneg") {
    unit = std::string(4096, 'x');
    end = {TnIac, TnSe};
  } else if (kind == "nul") {
    unit = std::string(4096, '\0');
  } else if (kind == "cr") {
    unit = std::string(4096, '\r');
  } else {
    return false;
  }
  return true;
}

// Sends bytes on the non-blocking fd the way a telnet client does, reading
// (and dropping) what the door sends meanwhile: a door held back by answers
// nobody read takes nothing until they are read. False when the line broke.
inline bool SendReading(int fd, std::string bytes) {
  static char sink[1 << 16];
  const double until = bench::NowMs() + 60000;
  while (!bytes.empty() && bench::NowMs() < until) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.erase(0, static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    poll(&p, 1, 100);
    if ((p.revents & POLLIN) != 0 && read(fd, sink, sizeof sink) == 0) return false;
  }
  return bytes.empty();
}

// Sends the flood for seconds without reading a byte: the door's answers
// pile up on its side. The bytes sent.
inline long Flood(int fd, const std::string& kind, double seconds) {
  std::string unit, end;
  FloodPattern(kind, unit, end);
  std::string chunk = kind == "subneg" ? std::string{TnIac, TnSb, '\x18'} : std::string();
  while (chunk.size() < 65536) chunk += unit;
  const std::size_t step = kind == "bytewise" ? 1 : chunk.size();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const double until = bench::NowMs() + seconds * 1000;
  long sent = 0;
  std::size_t at = 0;
  while (bench::NowMs() < until) {
    const std::size_t n = std::min(step, chunk.size() - at);
    const ssize_t put = write(fd, chunk.data() + at, n);
    if (put > 0) {
      sent += put;
      at += static_cast<std::size_t>(put);
      if (at == chunk.size()) {
        at = 0;
        if (kind == "subneg" && chunk[0] == TnIac) chunk.erase(0, 3);  // the SB only once
      }
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) {
      std::fprintf(stderr, "%s: the line broke during the flood: %s\n", kind.c_str(), std::strerror(errno));
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 100);
  }
  // The last command goes out whole, or the keys after it would finish it.
  const std::size_t into = kind == "subneg" ? 0 : at % unit.size();
  if (into != 0 && !SendReading(fd, chunk.substr(at, unit.size() - into))) return -1;
  if (!end.empty() && !SendReading(fd, end)) return -1;
  return sent;
}

}  // namespace bench
