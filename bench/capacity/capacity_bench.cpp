// The capacity of one machine: many real doors on one board, side by side in
// one run, each started as a board starts it (bench/door_call.h) under
// `taskset -c DOOR_CPUS` (environment, default 0,1), so that all the doors
// share those cores while this program, the callers' end, runs wherever it
// was put (a real caller's reading costs the board's machine nothing).
//
//   kioska_bench_capacity KIOSKA DIR IDLE LISTERS [SECONDS]
//
// DIR holds a board (ads_bench_generate). In order:
//   1. IDLE doors at the main menu and a probe caller at a text field (the
//      quick scan's "Specify the text to search for"): the idle doors' CPU
//      over 5 s and their PSS (summed, and a door's), private memory beside;
//   2. the probe typing for SECONDS with only the idle doors beside it: its
//      key-to-echo times (p50 / p99 / max);
//   3. LISTERS callers in the quick scan's non-stop listing from ad 1, each
//      starting the next listing when one ends, read as fast as they come:
//      their bytes per second together, the slowest and fastest caller's and
//      the share of the door cores their doors used, over SECONDS, while the
//      probe types; its key-to-echo times then.
// The probe types a key, waits for its echo, then a backspace and its echo
// (BS SP BS), with 5 to 25 ms between keys as a fast typist's, so the field
// never fills; every key is one figure.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_call.h"
#include "bench/measure.h"

namespace {

using bench::Call;
using bench::NowMs;

constexpr int IdleSeconds = 5;

void Fail(const std::string& what) {
  std::fprintf(stderr, "kioska_bench_capacity: %s\n", what.c_str());
  std::exit(3);
}

void SleepMs(double ms) { usleep(static_cast<useconds_t>(ms * 1000)); }

// ---- the probe ------------------------------------------------------------------

void ReachTextField(Call& call) {
  if (!bench::ReachMenu(call)) Fail("the probe's door gave no menu");
  call.Type("2");
  if (!call.WaitFor("[A C K T U Q]: ")) Fail("the probe's door gave no scan menu");
  call.Type("t");
  if (!call.WaitFor("search for: ")) Fail("the probe's door gave no text field");
}

// Types into the field until stop is set; the milliseconds from each key's
// write to the end of its echo.
std::vector<double> Type(Call& probe, const std::atomic<bool>& stop) {
  std::vector<double> ms;
  unsigned seed = 12345;
  bool letter = true;
  while (!stop.load()) {
    seed = seed * 1103515245 + 12345;
    SleepMs(5 + (seed >> 16) % 21);
    const double t0 = NowMs();
    probe.Type(letter ? "x" : "\b");
    if (!probe.WaitFor(letter ? "x" : "\b \b", 10000)) Fail("the probe's key got no echo within 10 s");
    ms.push_back(NowMs() - t0);
    letter = !letter;
  }
  return ms;
}

std::vector<double> ProbeFor(Call& probe, double seconds) {
  std::atomic<bool> stop{false};
  std::vector<double> ms;
  std::thread typist([&] { ms = Type(probe, stop); });
  SleepMs(seconds * 1000);
  stop = true;
  typist.join();
  return ms;
}

void ReportEcho(const std::string& when, std::vector<double> ms) {
  if (ms.empty()) Fail("the probe typed nothing");
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(q * ms.size())) - 1)];
  };
  std::printf("key to echo %s: p50 %.3f ms, p99 %.3f ms, max %.3f ms (%zu keys)\n", when.c_str(), at(0.50), at(0.99),
              ms.back(), ms.size());
  std::fflush(stdout);
}

// ---- idle doors -------------------------------------------------------------------

double CpuMs(const std::vector<std::unique_ptr<Call>>& calls) {
  double ms = 0;
  for (const auto& c : calls) ms += bench::ProcCpuMs(c->Pid());
  return ms;
}

void ReportIdle(const std::vector<std::unique_ptr<Call>>& idle) {
  const double cpu0 = CpuMs(idle);
  const double t0 = NowMs();
  SleepMs(IdleSeconds * 1000);
  const double cpu = CpuMs(idle) - cpu0;
  const double wall = NowMs() - t0;
  long pss = 0, priv = 0;
  for (const auto& c : idle) {
    pss += bench::ProcField(c->Pid(), "smaps_rollup", "Pss");
    priv += bench::ProcField(c->Pid(), "smaps_rollup", "Private_Clean") +
            bench::ProcField(c->Pid(), "smaps_rollup", "Private_Dirty");
  }
  const double n = static_cast<double>(idle.size());
  std::printf("%zu idle doors at the menu over %.1f s: CPU %.0f ms together (%.3f%% of one core; %.4f%% a door)\n",
              idle.size(), wall / 1000, cpu, 100 * cpu / wall, 100 * cpu / wall / n);
  std::printf("their memory: PSS %ld kB together, %.0f kB a door (private %.0f kB a door)\n", pss, pss / n, priv / n);
  std::fflush(stdout);
}

// ---- listers ------------------------------------------------------------------------

// A caller who lists non-stop for ever: from the greeting to the menu, the
// quick scan in mode A from ad 1, N at the first More prompt, and at "No
// more data to view" back to the menu for the next listing.
struct Lister {
  struct Step {
    const char* needle;
    const char* reply;
  };
  static constexpr Step Script[] = {{"Press any key", "x"}, {"Enter Choice", "2"}, {"[A C K T U Q]: ", "a"},
                                    {"<ENTER>=", "1\r"},    {"onStop", "n"},       {"No more data to view", ""}};
  static constexpr int ListingStarts = 4;

  std::unique_ptr<Call> call;
  std::size_t step = 0;
  std::string tail;
  long bytes = 0;    // received since the window opened
  int listings = 0;  // listings begun

  // Reads what has come; false when the door closed the line.
  bool Read() {
    static char buf[1 << 16];
    const ssize_t n = read(call->Fd(), buf, sizeof buf);
    if (n <= 0) return false;
    bytes += n;
    tail.append(buf, static_cast<std::size_t>(n));
    while (true) {
      const std::string needle = Script[step].needle;
      const std::size_t hit = tail.find(needle);
      if (hit == std::string::npos) {
        if (tail.size() > needle.size()) tail.erase(0, tail.size() - needle.size());
        return true;
      }
      tail.erase(0, hit + needle.size());
      call->Type(Script[step].reply);
      if (step == ListingStarts) ++listings;
      step = (step + 1) % std::size(Script);
    }
  }
};

// Reads every lister until done() holds (checked after each poll).
template <typename Done>
void Serve(std::vector<Lister>& listers, Done done) {
  std::vector<pollfd> fds(listers.size());
  for (std::size_t i = 0; i < listers.size(); ++i) fds[i] = {listers[i].call->Fd(), POLLIN, 0};
  while (!done()) {
    if (poll(fds.data(), fds.size(), 100) < 0) Fail("poll failed");
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0 && !listers[i].Read()) Fail("a lister's door closed its line");
    }
  }
}

void ReportListing(std::vector<Lister>& listers, Call& probe, double seconds) {
  Serve(listers,
        [&] { return std::all_of(listers.begin(), listers.end(), [](const Lister& l) { return l.listings > 0; }); });
  for (Lister& l : listers) l.bytes = 0;
  double cpu0 = 0;
  for (const Lister& l : listers) cpu0 += bench::ProcCpuMs(l.call->Pid());
  std::atomic<bool> stop{false};
  std::vector<double> echo;
  std::thread typist([&] { echo = Type(probe, stop); });
  const double t0 = NowMs();
  Serve(listers, [&] { return NowMs() - t0 >= seconds * 1000; });
  const double wall = NowMs() - t0;
  stop = true;
  typist.join();
  double cpu = -cpu0;
  for (const Lister& l : listers) cpu += bench::ProcCpuMs(l.call->Pid());
  long total = 0, slowest = listers[0].bytes, fastest = 0;
  int listings = 0;
  for (const Lister& l : listers) {
    total += l.bytes;
    slowest = std::min(slowest, l.bytes);
    fastest = std::max(fastest, l.bytes);
    listings += l.listings;
  }
  const auto rate = [&](long bytes) { return static_cast<double>(bytes) / wall / 1000; };
  std::printf(
      "%zu callers listing non-stop for %.1f s: %.1f MB/s together; a caller's slowest %.2f MB/s, fastest "
      "%.2f MB/s; %d listings begun; their doors used %.0f%% of one core\n",
      listers.size(), wall / 1000, rate(total), rate(slowest), rate(fastest), listings, 100 * cpu / wall);
  ReportEcho("while they list", echo);
}

std::vector<std::string> Pinned() {
  const char* cpus = std::getenv("DOOR_CPUS");
  return {"taskset", "-c", cpus != nullptr && *cpus != '\0' ? cpus : "0,1"};
}

void ReportLoad() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  std::printf("machine load average: %s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s KIOSKA DIR IDLE LISTERS [SECONDS]\n", argv[0]);
    return 2;
  }
  const std::string kioska = argv[1], dir = argv[2];
  const int idleCount = std::atoi(argv[3]), listerCount = std::atoi(argv[4]);
  const double seconds = argc > 5 ? std::atof(argv[5]) : 10;
  if (idleCount < 1 || listerCount < 1 || seconds <= 0) {
    std::fprintf(stderr, "IDLE and LISTERS must be at least 1, SECONDS above 0\n");
    return 2;
  }
  const std::vector<std::string> pinned = Pinned();
  std::printf("doors pinned with taskset -c %s\n", pinned[2].c_str());
  ReportLoad();
  bench::WriteDoorInfo(dir);

  std::vector<std::unique_ptr<Call>> idle;
  for (int i = 0; i < idleCount; ++i) idle.push_back(std::make_unique<Call>(kioska, dir, pinned, false));
  for (auto& c : idle) {
    if (!bench::ReachMenu(*c)) Fail("an idle door gave no menu");
  }
  Call probe(kioska, dir, pinned, false);
  ReachTextField(probe);
  ReportIdle(idle);
  ReportEcho("with only the idle doors beside it", ProbeFor(probe, seconds));

  std::vector<Lister> listers(static_cast<std::size_t>(listerCount));
  for (Lister& l : listers) l.call = std::make_unique<Call>(kioska, dir, pinned, false);
  ReportListing(listers, probe, seconds);
  ReportLoad();
  // SIGTERM to every door first, so that they end side by side.
  for (const auto& c : idle) kill(c->Pid(), SIGTERM);
  for (const Lister& l : listers) kill(l.call->Pid(), SIGTERM);
  return 0;
}
