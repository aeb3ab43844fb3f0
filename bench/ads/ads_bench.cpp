// The door's reading of the ad database, in-process on a local call (the
// listing's text goes through the local console into the emulated screen, as
// the sysop's copy of every call does), each beside the limit of reading the
// same bytes, taken in turn in one run:
//   mode-T quick scan   a text search that matches nothing: every header and
//                       every text line looked at; limit grep -c over
//                       KIOSKA.PTR and KIOSKA.DAT
//   CountCallerAds      the start-up walk over every header; limit cat of
//                       KIOSKA.PTR
// Usage: ads_bench DIR [RUNS]; DIR holds the generated files (RUNS also from
// BENCH_RUNS, default 7).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "ads/quick_scan.h"
#include "bench/measure.h"
#include "call/door_info.h"
#include "platform/core/clock.h"
#include "platform/pc/keyboard.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"

namespace {

platform::TestClock benchClock;
std::deque<char> typed;

void Type(std::string_view keys) { typed.insert(typed.end(), keys.begin(), keys.end()); }

void SetUpCall() {
  terminal::DetectVideoAdapter();
  benchClock.Set(1994, 3, 7, 12, 0, 0);
  // Keys reach the keyboard at the door's waits, as a caller types after a prompt.
  benchClock.afterWait = [](int) {
    if (!typed.empty() && !platform::BiosKeyWaiting()) {
      platform::PushBiosKey({static_cast<std::uint8_t>(typed.front()), 0});
      typed.pop_front();
    }
  };
  platform::SetTestClock(&benchClock);
  call::DoorInfo.userName = "Bench Caller";
  call::DoorInfo.thisTime = 600;
  call::DoorInfo.timeOn = 12 * 3600;
  call::PortNumber = 0;
}

double QuickScanModeT() {
  const double t0 = bench::NowMs();
  Type("\r");
  ads::QuickScanFrom('T', "NOTHING MATCHES THIS");
  return bench::NowMs() - t0;
}

double CountCallerAds() {
  const double t0 = bench::NowMs();
  const std::int32_t count = ads::CountCallerAds();
  const double ms = bench::NowMs() - t0;
  if (count < 0) std::printf("?\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : bench::RunsFromEnvironment(7);
  SetUpCall();
  (void)ads::LoadCallerStats(call::DoorInfo.userName);
  std::printf("%d ads\n", ads::CountAds());
  // clang-format off
  bench::Compare("mode-T quick scan, nothing matches", runs, QuickScanModeT, [] {
    return bench::RunCommand({"grep", "-c", "NOTHING MATCHES THIS", "KIOSKA.PTR", "KIOSKA.DAT"}).ms;
  }, "grep -c PTR DAT");
  bench::Compare("CountCallerAds (start-up walk)", runs, CountCallerAds,
                 [] { return bench::RunCommand({"cat", "KIOSKA.PTR"}).ms; }, "cat PTR");
  // clang-format on
  return 0;
}
