// The real door on a socket, as a board hands it a caller, each figure beside
// its limit in the same run:
//
//   kioska_bench_remote startup KIOSKA DIR [RUNS]
//       start to the main menu (the greeting's key pressed at once) against
//       cat of DIR/KIOSKA.PTR, which the start-up walk reads
//   kioska_bench_remote listing KIOSKA DIR [RUNS]
//       the quick scan in mode A from ad 1, N at the first More prompt: the
//       non-stop listing's bytes per second against cat of the same bytes
//       into the same kind of socket; the sizes of the door's writes (one
//       more run under strace) and the door's peak RSS (VmHWM)
//   kioska_bench_remote idle KIOSKA [SECONDS]
//       the door waiting at its menu: its wake-ups per second (voluntary
//       context switches) over SECONDS (default 10), then its system calls
//       counted by strace -c attached for as long again
//   kioska_bench_remote send [BYTES]
//       the output path alone, in-process: lines sent with SendTextBreakable
//       and SendText to a socket caller who reads as fast as it can (for
//       profiling the per-character path)
//
// DIR holds a board (ads_bench_generate); a door information file is written
// into it. RUNS also from BENCH_RUNS (default 5).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/caller_port.h"
#include "bench/door_call.h"
#include "bench/measure.h"
#include "platform/core/host_wait.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace {

using bench::Call;
using bench::ReachMenu;

// ---- startup ------------------------------------------------------------------

int Startup(const std::string& kioska, const std::string& dir, int runs) {
  // clang-format off
  bench::Compare("start-up to the main menu", runs, [&] {
    Call call(kioska, dir);
    if (!ReachMenu(call)) std::exit(3);
    const double ms = bench::NowMs() - call.StartMs();
    call.Quit();
    return ms;
  }, [&] { return bench::RunCommand({"cat", dir + "/KIOSKA.PTR"}).ms; }, "cat PTR");
  // clang-format on
  return 0;
}

// ---- listing ------------------------------------------------------------------

// The quick scan in mode A from ad 1, non-stop: the listing's bytes go to
// sink; its milliseconds from the N to "No more data to view".
// The door's CPU time during the last NonStopListing.
double lastListingCpuMs = 0;

double NonStopListing(Call& call, std::FILE* sink, long& bytes) {
  if (!ReachMenu(call)) std::exit(3);
  call.Type("2");
  if (!call.WaitFor("[A C K T U Q]: ")) std::exit(3);
  call.Type("a");
  if (!call.WaitFor("<ENTER>=")) std::exit(3);
  call.Type("1\r");
  if (!call.WaitFor("onStop")) std::exit(3);
  const long before = call.Received();
  const double cpu0 = bench::ProcCpuMs(call.Pid());
  const double t0 = bench::NowMs();
  call.Type("n");
  if (!call.WaitFor("No more data to view", 600000, sink)) std::exit(3);
  const double ms = bench::NowMs() - t0;
  lastListingCpuMs = bench::ProcCpuMs(call.Pid()) - cpu0;
  bytes = call.Received() - before;
  if (!call.WaitFor("Press any key")) std::exit(3);
  call.Type("x");
  if (!call.WaitFor("Enter Choice")) std::exit(3);
  return ms;
}

// cat of path into a socketpair whose other end a child reads as fast as it
// can; the milliseconds until the reader has everything.
double CatIntoSocket(const std::string& path, long bytes) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(2);
  const double t0 = bench::NowMs();
  const pid_t reader = fork();
  if (reader == 0) {
    static char buf[1 << 16];
    long got = 0;
    while (got < bytes) {
      const ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;
      got += n;
    }
    _exit(got >= bytes ? 0 : 1);
  }
  const pid_t cat = fork();
  if (cat == 0) {
    dup2(sv[1], 1);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[0]);
  close(sv[1]);
  waitpid(cat, nullptr, 0);
  waitpid(reader, nullptr, 0);
  return bench::NowMs() - t0;
}

// The sizes of the door's writes to its line (fd 10) in an strace log.
void ReportWriteSizes(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  std::vector<double> sizes;
  std::map<std::string, long> buckets;
  while (std::getline(in, line)) {
    if (line.rfind("sendto(10,", 0) != 0 && line.rfind("write(10,", 0) != 0) continue;
    const std::size_t eq = line.rfind("= ");
    if (eq == std::string::npos) continue;
    const long n = std::atol(line.c_str() + eq + 2);
    if (n <= 0) continue;
    sizes.push_back(static_cast<double>(n));
    buckets[n < 512 ? "   1..511" : n < 4096 ? " 512..4095" : n == 4096 ? "     4096" : "    >4096"]++;
  }
  std::printf("door's writes to the line: %zu, median %.0f bytes (min %.0f, max %.0f); by size:", sizes.size(),
              bench::Median(sizes), sizes.empty() ? 0.0 : *std::min_element(sizes.begin(), sizes.end()),
              sizes.empty() ? 0.0 : *std::max_element(sizes.begin(), sizes.end()));
  for (const auto& [bucket, count] : buckets) std::printf("  %s: %ld", bucket.c_str(), count);
  std::printf("\n");
}

int Listing(const std::string& kioska, const std::string& dir, int runs) {
  const std::string copy = dir + "/listing.bench";
  long bytes = 0;
  long peakKib = 0;
  std::vector<double> cpuShares;
  const bench::Comparison c = bench::Compare(
      "non-stop listing", runs,
      [&] {
        std::FILE* sink = std::fopen(copy.c_str(), "wb");
        Call call(kioska, dir);
        const double ms = NonStopListing(call, sink, bytes);
        cpuShares.push_back(lastListingCpuMs / ms);
        std::fclose(sink);
        peakKib = bench::ProcStatus(call.Pid(), "VmHWM");
        call.Quit();
        return ms;
      },
      [&] { return CatIntoSocket(copy, bytes); }, "cat into a socketpair");
  std::printf("listing of %ld bytes: door %.1f MB/s, cat %.1f MB/s (the door's rate is 1/%.1f of cat's)\n", bytes,
              static_cast<double>(bytes) / c.doorMs / 1000, static_cast<double>(bytes) / c.limitMs / 1000, c.ratio);
  std::sort(cpuShares.begin(), cpuShares.end());
  std::printf("the door's CPU time during the listing: %.0f%% of the wall time (median of %zu)\n",
              100.0 * cpuShares[cpuShares.size() / 2], cpuShares.size());
  std::printf("peak RSS of the remote call (VmHWM): %ld KiB\n", peakKib);
  const std::string log = dir + "/strace.bench";
  {
    Call call(kioska, dir, {"strace", "-qq", "-e", "trace=sendto,write", "-o", log});
    long ignored = 0;
    NonStopListing(call, nullptr, ignored);
    call.Quit();
  }
  ReportWriteSizes(log);
  unlink(log.c_str());
  unlink(copy.c_str());
  return 0;
}

// ---- idle ---------------------------------------------------------------------

int Idle(const std::string& kioska, int seconds) {
  char dir[] = "/tmp/kioska-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 2;
  const std::string log = std::string(dir) + "/strace-c";
  {
    Call call(kioska, dir);
    if (!ReachMenu(call)) return 3;
    // The wake-ups first, untraced (a tracer's stops count as switches too).
    const long wakes0 = bench::ProcStatus(call.Pid(), "voluntary_ctxt_switches");
    sleep(static_cast<unsigned>(seconds));
    const long wakes = bench::ProcStatus(call.Pid(), "voluntary_ctxt_switches") - wakes0;
    std::printf("door waiting at the menu for %d s: %.1f wake-ups per second (voluntary context switches)\n", seconds,
                static_cast<double>(wakes) / seconds);
    const pid_t tracer = fork();
    if (tracer == 0) {
      const int nul = open("/dev/null", O_RDWR);
      dup2(nul, 1);
      dup2(nul, 2);
      const std::string pid = std::to_string(call.Pid());
      execlp("strace", "strace", "-c", "-qq", "-o", log.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    sleep(static_cast<unsigned>(seconds));
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    call.Quit();
  }
  std::ifstream in(log);
  std::string line;
  long calls = 0;
  std::printf("its system calls in the next %d s (strace -c):\n", seconds);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string pct, secs, usecs, count, rest;
    if (!(f >> pct >> secs >> usecs >> count) || pct.find('%') != std::string::npos || pct[0] == '-') continue;
    if (!std::isdigit(static_cast<unsigned char>(pct[0]))) continue;
    std::string errors, name;
    f >> errors;
    if (!(f >> name)) {
      name = errors;
      errors = "0";
    }
    if (name == "total") {
      calls = std::atol(count.c_str());
      continue;
    }
    std::printf("  %-12s %6s calls (%.1f per second), %s errors\n", name.c_str(), count.c_str(),
                std::atof(count.c_str()) / seconds, errors.c_str());
  }
  std::printf("  all          %6ld calls (%.1f per second)\n", calls, static_cast<double>(calls) / seconds);
  unlink(log.c_str());
  rmdir(dir);
  return 0;
}

// ---- send ---------------------------------------------------------------------

std::string ListingText(long bytes) {
  std::string s;
  s.reserve(static_cast<std::size_t>(bytes) + 80);
  for (long i = 0; static_cast<long>(s.size()) < bytes; ++i) {
    s += std::string(76, static_cast<char>('A' + i % 26)) + std::to_string(i % 10) + "\r\n";
  }
  return s;
}

void DoorSend(const std::string& text, bool breakable) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(2);
  const pid_t reader = fork();
  if (reader == 0) {
    static char buf[1 << 16];
    long got = 0;
    while (got < static_cast<long>(text.size())) {
      const ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;
      got += n;
    }
    _exit(0);
  }
  close(sv[0]);
  bench::OpenCallerOn("fd:" + std::to_string(sv[1]));
  const double t0 = bench::NowMs();
  for (std::size_t at = 0; at < text.size(); at += 79) {
    const std::string_view line = std::string_view(text).substr(at, 79);
    if (breakable) {
      terminal::SendTextBreakable(1, line);
    } else {
      terminal::SendText(1, line);
    }
  }
  terminal::ComCloseKeepLine(1);
  platform::HostWait(0);
  waitpid(reader, nullptr, 0);
  const double ms = bench::NowMs() - t0;
  std::printf("%-22s %10zu bytes %8.1f ms %7.1f MB/s\n", breakable ? "door SendTextBreakable" : "door SendText",
              text.size(), ms, static_cast<double>(text.size()) / ms / 1000);
  close(sv[1]);
}

int Send(long bytes) {
  const std::string text = ListingText(bytes);
  terminal::InitLocalScreen();
  DoorSend(text, true);
  DoorSend(text, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int runs = argc > 4 ? std::atoi(argv[4]) : bench::RunsFromEnvironment(5);
  if (mode == "startup" && argc > 3) return Startup(argv[2], argv[3], runs);
  if (mode == "listing" && argc > 3) return Listing(argv[2], argv[3], runs);
  if (mode == "idle" && argc > 2) return Idle(argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
  if (mode == "send") return Send(argc > 2 ? std::atol(argv[2]) : 16L << 20);
  std::fprintf(
      stderr,
      "usage: %s startup KIOSKA DIR [RUNS] | listing KIOSKA DIR [RUNS] | idle KIOSKA [SECONDS] | send [BYTES]\n",
      argv[0]);
  return 2;
}
