// The door's reading of the ad database, in-process on a local call (the
// listing's text goes through the local console into the emulated screen, as
// the sysop's copy of every call does):
//   QuickScanModeT   a text search that matches nothing: every header and
//                    every text line read and searched
//   QuickScanModeA   every ad listed non-stop (N at the first More prompt)
//   CountCallerAds   the start-up walk over every header
// Usage: ads_bench DIR [benchmark options]; DIR holds the generated files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "ads/quick_scan.h"
#include "call/door_info.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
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

void QuickScanModeT(benchmark::State& state) {
  for (auto _ : state) {
    Type("\r");
    ads::QuickScanFrom('T', "NOTHING MATCHES THIS");
  }
  state.SetItemsProcessed(state.iterations() * ads::CountAds());
}

void QuickScanModeA(benchmark::State& state) {
  ads::LastReadAdNumber = 1;
  for (auto _ : state) {
    Type("\rN");
    ads::QuickScanFrom('A', "");
  }
  state.SetItemsProcessed(state.iterations() * ads::CountAds());
}

void CountCallerAds(benchmark::State& state) {
  std::int32_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(count = ads::CountCallerAds());
  state.SetItemsProcessed(state.iterations() * ads::CountAds());
}

}  // namespace

BENCHMARK(QuickScanModeT)->Unit(benchmark::kMillisecond);
BENCHMARK(QuickScanModeA)->Unit(benchmark::kMillisecond);
BENCHMARK(CountCallerAds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc < 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: %s DIR [benchmark options]\n", argv[0]);
    return 2;
  }
  argv[1] = argv[0];
  --argc;
  ++argv;
  SetUpCall();
  (void)ads::LoadCallerStats(call::DoorInfo.userName);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
