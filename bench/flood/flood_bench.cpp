// The real door on a telnet line (KIOSKA_COM1=telnet:fd:10) at its main
// menu, flooded for SECONDS by a caller who sends as fast as the door takes
// it and never reads; then the caller reads again and the menu must answer.
//
//   kioska_bench_flood KIOSKA DIR KIND [SECONDS [RECOVER_SECONDS]]
//     KIND  toggles   IAC DO ECHO IAC DONT ECHO, over and over (two answers each)
//           unknown   IAC DO n for options the door refuses (one answer each)
//           subneg    IAC SB TERMINAL-TYPE and then never IAC SE
//           nul       NUL bytes
//           cr        CR bytes (each one an Enter at the menu)
//           bytewise  the toggles, one byte a write
//
// RECOVER_SECONDS (default 300) bounds the wait for the menu afterwards.
// Prints the bytes sent, the door's peak RSS (VmHWM) and whether the menu
// answered afterwards. Exit 0 when the peak stays within 4 MiB and the menu
// answered; 1 otherwise. DIR holds a board (ads_bench_generate).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/door_call.h"
#include "bench/flood/flood_caller.h"
#include "bench/measure.h"

namespace {

constexpr long PeakLimitKib = 4096;
}  // namespace

int main(int argc, char** argv) {
  std::string unit, end;
  if (argc < 4 || !bench::FloodPattern(argv[3], unit, end)) {
    std::fprintf(stderr, "usage: %s KIOSKA DIR toggles|unknown|subneg|nul|cr|bytewise [SECONDS [RECOVER_SECONDS]]\n",
                 argv[0]);
    return 2;
  }
  const std::string kind = argv[3];
  const double seconds = argc > 4 ? std::atof(argv[4]) : 30;
  const double recoverMs = (argc > 5 ? std::atof(argv[5]) : 300) * 1000;
  signal(SIGPIPE, SIG_IGN);                   // a door that hangs up shows as a failed write
  char* kioska = realpath(argv[1], nullptr);  // the door starts in DIR
  if (kioska == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  bench::Call call(kioska, argv[2], {}, true, "telnet:fd:10");
  if (!bench::ReachMenu(call)) {
    std::fprintf(stderr, "%s: the door never reached its menu\n", kind.c_str());
    return 2;
  }
  const long before = bench::ProcStatus(call.Pid(), "VmHWM");
  const long sent = bench::Flood(call.Fd(), kind, seconds);
  const long peak = bench::ProcStatus(call.Pid(), "VmHWM");
  // The caller reads again. What the flood left queued is worked through
  // first (at the menu every CR is an Enter, a second's pause and the menu
  // again, and the input is cleared after it, a key with it), so the choice
  // is typed again until its prompt comes.
  const double t0 = bench::NowMs();
  bool answered = false;
  while (!answered && bench::NowMs() - t0 < recoverMs) {
    if (!bench::SendReading(call.Fd(), "2")) break;
    answered = call.WaitFor("Enter Choice [A C K T U Q]: ", 5000);
  }
  const double tookMs = bench::NowMs() - t0;
  const bool ok = peak >= 0 && peak <= PeakLimitKib && answered;
  std::printf("%-9s %5.0f s  sent %9.1f MB  peak RSS %7ld KiB (at the menu %ld)  menu %s after %.1f s  %s\n",
              kind.c_str(), seconds, sent / 1e6, peak, before, answered ? "answered" : "SILENT", tookMs / 1000,
              ok ? "ok" : "FAIL");
  std::fflush(stdout);
  return ok ? 0 : 1;
}
