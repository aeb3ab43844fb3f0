// Date and time texts, the packed stamp and the alert, through the test clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/alert_beep.h"
#include "common/clock_text.h"
#include "platform/core/clock.h"
#include "platform/pc/speaker.h"

namespace {

// Each test sets the fixture's clock to a fixed moment, then calls the code under test, so the
// expected texts, bits and tones can be exact. SetUp installs that clock before the test body
// runs. The alert test also reads the waits the clock has counted.
class ClockText : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTestClock(&clock); }
  // The clock is a member and dies with the fixture, so its pointer is withdrawn first.
  void TearDown() override { platform::SetTestClock(nullptr); }
  platform::TestClock clock;
};

TEST_F(ClockText, DateAndTimeTexts) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {1995, 3, 7, 7, 5, 9, "03-07-95", "07:05:09"},
      {2000, 12, 31, 23, 59, 59, "12-31-00", "23:59:59"},
      {2026, 1, 1, 0, 0, 0, "01-01-26", "00:00:00"},
  };
  for (const Case& c : cases) {
    clock.Set(c.y, c.mo, c.d, c.h, c.mi, c.s, 99);
    EXPECT_EQ(common::DateText(), c.date);
    EXPECT_EQ(common::TimeText(), c.time);
  }
}

TEST_F(ClockText, PackedNowHalvesSeconds) {
  clock.Set(1995, 3, 7, 13, 45, 31);
  const common::PackedDateTime p = common::PackedNow();
  // High word: years count from 1980, so 1995 gives 15, above four month bits and five day bits.
  EXPECT_EQ(p.value >> 16, (15u << 9) | (3u << 5) | 7u);
  // Seconds have five bits and are stored halved: 31 becomes 15, which unpacks to 30.
  EXPECT_EQ(p.value & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
  EXPECT_EQ(p.Unpack().second, 30);
}

TEST_F(ClockText, AlertBeepTwoTonesThenSilence) {
  clock.Set(1995, 3, 7, 12, 0, 0);
  // Each change of the speaker, with the waits that passed before it.
  std::vector<std::pair<int, std::int64_t>> changes;
  // The waits are running totals: 600 Hz at 150 and silence at 250 mean the second tone lasts 100
  // ms.
  platform::SetSpeakerTapForTest([&](int hz) { changes.emplace_back(hz, clock.waitedMs); });
  common::AlertBeep();
  // The tap holds a reference to the local list, so it must not outlive this test.
  platform::SetSpeakerTapForTest(nullptr);
  const std::vector<std::pair<int, std::int64_t>> expected{{800, 0}, {600, 150}, {0, 250}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(platform::SpeakerFrequency(), 0);
}

}  // namespace
