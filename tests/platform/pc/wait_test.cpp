// Waits counted on the test clock: PauseOrKey, the BIOS tick and its wait,
// the speaker's tones; and what a real wait costs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <vector>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/pc/bios_tick.h"
#include "platform/pc/local_output.h"
#include "platform/pc/speaker.h"
#include "platform/sysop_terminal/renderer.h"
#include "tests/platform/pc/screen_fixture.h"

namespace {

class CountedWaits : public screen_test::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    clock_.Set(2026, 12, 22, 12, 0, 0);
    platform::SetTestClock(&clock_);
  }
  void TearDown() override {
    platform::SetTestClock(nullptr);
    platform::SetSpeakerTapForTest(nullptr);
    ScreenFixture::TearDown();
  }
  platform::TestClock clock_;
};

TEST_F(CountedWaits, PauseOrKeySteps) {
  struct Case {
    int ms;
    int waits;
  };
  for (const Case c :
       {Case{150, 0}, Case{199, 0}, Case{200, 1}, Case{1000, 9}, Case{3000, 29}, Case{-5000, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.ms);
    clock_.waits = 0;
    clock_.waitedMs = 0;
    terminal::PauseOrKey(static_cast<std::int16_t>(c.ms));
    EXPECT_EQ(clock_.waits, c.waits);
    EXPECT_EQ(clock_.waitedMs, c.waits * 100);
  }
}

TEST_F(CountedWaits, PauseOrKeyEndsOnAKeyAndEatsIt) {
  clock_.afterWait = [](int n) {
    if (n == 3) platform::PushBiosKey({'k', 0x25});
  };
  terminal::PauseOrKey(1000);
  EXPECT_EQ(clock_.waits, 3);
  EXPECT_FALSE(terminal::LocalKeyWaiting());
}

TEST_F(CountedWaits, AKeyWithoutACodeDoesNotEndOrHoldThePause) {
  platform::PushBiosKey({0, 0x8D});  // Ctrl-Up: no door code
  // Only so that a pause stuck waiting for a key would end: far past the pause.
  clock_.afterWait = [](int n) {
    if (n == 50) platform::PushBiosKey({'k', 0x25});
  };
  terminal::PauseOrKey(1000);
  EXPECT_EQ(clock_.waits, 9);
  EXPECT_EQ(clock_.waitedMs, 900);
}

TEST_F(CountedWaits, BiosTicksCountFromMidnight) {
  EXPECT_EQ(platform::BiosTicks(), 786520);  // noon: half of 1800B0h
  clock_.Set(2026, 12, 22, 0, 0, 0);
  EXPECT_EQ(platform::BiosTicks(), 0);
  clock_.Set(2026, 12, 22, 23, 59, 59, 99);
  EXPECT_EQ(platform::BiosTicks(), platform::BiosTicksPerDay - 1);
}

TEST_F(CountedWaits, TickTimerWaitOf32Seconds) {
  for (const int hour : {12, 23}) {
    SCOPED_TRACE(hour);
    clock_.Set(2026, 12, 22, hour, hour == 23 ? 59 : 0, hour == 23 ? 50 : 0);  // 23:59:50 crosses midnight
    clock_.waitedMs = 0;
    platform::TickTimerWait(32);
    // 582 ticks of 1/18.2 s: just under 32 seconds.
    EXPECT_GE(clock_.waitedMs, 31900);
    EXPECT_LE(clock_.waitedMs, 32100);
  }
}

TEST_F(CountedWaits, ToneStartsRingTheBellAndPitchChangesDoNot) {
  std::vector<int> tones;
  platform::SetSpeakerTapForTest([&](int hz) { tones.push_back(hz); });
  const long bells = platform::SysopBellCount();
  platform::Sound(800);
  platform::Delay(150);
  platform::Sound(600);
  platform::Delay(100);
  platform::NoSound();
  EXPECT_EQ(tones, (std::vector<int>{800, 600, 0}));
  EXPECT_EQ(platform::SysopBellCount(), bells + 1);
  EXPECT_EQ(clock_.waitedMs, 250);  // durations still pass
}

TEST_F(CountedWaits, SirenPasses) {
  std::vector<int> tones;
  platform::SetSpeakerTapForTest([&](int hz) { tones.push_back(hz); });
  const long bells = platform::SysopBellCount();
  platform::Siren(3, 350, 550, 75);
  int silences = 0;
  int low = 100000, high = 0;
  for (const int hz : tones) {
    if (hz == 0) {
      ++silences;
      continue;
    }
    low = std::min(low, hz);
    high = std::max(high, hz);
  }
  // Each pass: five times up, down, up, down over 201 pitches, then silence.
  EXPECT_EQ(tones.size(), 3u * (5 * 4 * 201 + 1));
  EXPECT_EQ(silences, 3);
  EXPECT_EQ(low, 350);
  EXPECT_EQ(high, 550);
  EXPECT_EQ(tones.back(), 0);
  EXPECT_EQ(platform::SysopBellCount(), bells + 3);
  EXPECT_EQ(clock_.waitedMs, 150);  // the sweeps take no time; two pauses between three passes
  EXPECT_EQ(platform::SpeakerFrequency(), 0);
}

// Resource check, not a speed test: a door waiting for a key sleeps in poll.
TEST(RealWait, FiveSecondsOfPauseOrKeyCostUnderOnePercentOfACpu) {
  platform::ResetKeyboardForTest();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const std::int64_t start = platform::MonotonicMs();
  terminal::PauseOrKey(5100);  // 50 steps of 100 ms
  const std::int64_t wall = platform::MonotonicMs() - start;
  getrusage(RUSAGE_SELF, &after);
  const auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
  const long long cpu = us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime);
  EXPECT_GE(wall, 5000);
  EXPECT_LT(cpu, wall * 1000 / 100) << "cpu us " << cpu << " over " << wall << " ms";
}

}  // namespace
