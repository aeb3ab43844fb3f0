// Local keys: terminal bytes to PC keys, PC keys to the door's key codes, the
// BIOS buffer, and the waits that a key can end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/sysop_terminal/sysop_keys.h"
#include "tests/platform/pc/screen_fixture.h"

namespace {

using platform::BiosKey;
using screen_test::ScreenFixture;

struct DecodeCase {
  std::string bytes;
  std::optional<BiosKey> key;  // nullopt: dropped
};

std::string Show(const std::string& bytes) {
  std::string s;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      s += buf;
    } else {
      s += c;
    }
  }
  return s;
}

TEST(HostKeys, WholeSequencesDecodeToPcKeys) {
  const std::vector<DecodeCase> cases = {
      // typewriter keys and controls
      // clang-format off
      {"a", BiosKey{'a', 0x1E}}, {"A", BiosKey{'A', 0x1E}}, {"1", BiosKey{'1', 0x02}}, {"!", BiosKey{'!', 0x02}},
      {" ", BiosKey{' ', 0x39}}, {"/", BiosKey{'/', 0x35}}, {"\r", BiosKey{13, 0x1C}}, {"\x7f", BiosKey{8, 0x0E}},
      {"\b", BiosKey{8, 0x0E}}, {"\t", BiosKey{9, 0x0F}}, {"\x01", BiosKey{1, 0x1E}}, {"\x11", BiosKey{0x11, 0x10}},
      {"\x1b", BiosKey{27, 0x01}}, {"\n", BiosKey{10, 0x1C}},
      // clang-format on
      // function keys in xterm, VT220 and Linux console forms
      // clang-format off
      {"\x1bOP", BiosKey{0, 0x3B}}, {"\x1b[11~", BiosKey{0, 0x3B}}, {"\x1b[[A", BiosKey{0, 0x3B}},
      {"\x1bOQ", BiosKey{0, 0x3C}}, {"\x1b[[E", BiosKey{0, 0x3F}}, {"\x1b[15~", BiosKey{0, 0x3F}},
      {"\x1b[17~", BiosKey{0, 0x40}}, {"\x1b[21~", BiosKey{0, 0x44}}, {"\x1b[23~", BiosKey{0, 0x85}},
      // clang-format on
      {"\x1b[24~", BiosKey{0, 0x86}},
      // with Shift, Ctrl, Alt
      // clang-format off
      {"\x1b[1;2P", BiosKey{0, 0x54}}, {"\x1bO2P", BiosKey{0, 0x54}}, {"\x1b[1;5P", BiosKey{0, 0x5E}},
      {"\x1b[1;3Q", BiosKey{0, 0x69}}, {"\x1b[12;3~", BiosKey{0, 0x69}}, {"\x1b[21;2~", BiosKey{0, 0x5D}},
      {"\x1b[24;2~", BiosKey{0, 0x88}}, {"\x1b[24;5~", BiosKey{0, 0x8A}}, {"\x1b[24;3~", BiosKey{0, 0x8C}},
      // clang-format on
      {"\x1b[23;7~", BiosKey{0, 0x8B}},  // Ctrl-Alt: Alt wins, as on the PC
      // cursor and editing keys
      // clang-format off
      {"\x1b[A", BiosKey{0, 0x48}}, {"\x1bOA", BiosKey{0, 0x48}}, {"\x1b[B", BiosKey{0, 0x50}},
      {"\x1b[C", BiosKey{0, 0x4D}}, {"\x1b[D", BiosKey{0, 0x4B}}, {"\x1b[1;5A", BiosKey{0, 0x8D}},
      {"\x1b[1;5D", BiosKey{0, 0x73}}, {"\x1b[1;3C", BiosKey{0, 0x9D}}, {"\x1b[1;2A", BiosKey{0, 0x48}},
      {"\x1b[H", BiosKey{0, 0x47}}, {"\x1b[F", BiosKey{0, 0x4F}}, {"\x1bOH", BiosKey{0, 0x47}},
      {"\x1b[1~", BiosKey{0, 0x47}}, {"\x1b[4~", BiosKey{0, 0x4F}}, {"\x1b[7~", BiosKey{0, 0x47}},
      {"\x1b[2~", BiosKey{0, 0x52}}, {"\x1b[3~", BiosKey{0, 0x53}}, {"\x1b[5~", BiosKey{0, 0x49}},
      {"\x1b[6~", BiosKey{0, 0x51}}, {"\x1b[5;5~", BiosKey{0, 0x84}}, {"\x1b[6;5~", BiosKey{0, 0x76}},
      {"\x1b[3;5~", BiosKey{0, 0x93}}, {"\x1b[Z", BiosKey{0, 0x0F}},
      // clang-format on
      // Alt with a key
      // clang-format off
      {"\x1bx", BiosKey{0, 0x2D}}, {"\x1bX", BiosKey{0, 0x2D}}, {"\x1bq", BiosKey{0, 0x10}},
      {"\x1b" "1", BiosKey{0, 0x78}}, {"\x1b" "9", BiosKey{0, 0x80}}, {"\x1b" "0", BiosKey{0, 0x81}},
      {"\x1b-", BiosKey{0, 0x82}}, {"\x1b=", BiosKey{0, 0x83}}, {"\x1b\r", BiosKey{0, 0x1C}},
      {"\x1b[", BiosKey{0, 0x1A}}, {"\x1bO", BiosKey{0, 0x18}},
      // clang-format on
      // Alt as ESC before a function or cursor key's sequence
      {"\x1b\x1bOQ", BiosKey{0, 0x69}},
      {"\x1b\x1b[12~", BiosKey{0, 0x69}},
      {"\x1b\x1b[A", BiosKey{0, 0x98}},
      {"\x1b\x1b[1;5D", BiosKey{0, 0x9B}},
      // UTF-8
      {"\xc3\xa9", BiosKey{0x82, 0}},
      {"\xe2\x95\x94", BiosKey{0xC9, 0}},
      {"\xc2\xa0", BiosKey{0xFF, 0}},
      {"\x1b\xc3\xbc", BiosKey{0x81, 0}},
      // dropped
      {"\xe2\x82\xac", std::nullopt},  // the euro sign: not in the code page
      {"\xe2\x98\xba", std::nullopt},  // a glyph of the control range never becomes a control code
      // clang-format off
      {"\xff", std::nullopt}, {"\xc0\x80", std::nullopt}, {"\xed\xa0\x80", std::nullopt},
      {"\x1b[99~", std::nullopt}, {"\x1b[M", std::nullopt}, {"\x1b[<0;1;1M", std::nullopt},
      {"\x1bOx", std::nullopt}, {"\x1b[[Z", std::nullopt}, {"\x1b[1;5", std::nullopt},
      // clang-format on
      {"\x1b[" + std::string(40, '1') + "~", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.bytes));
    // As the renderer hands them over: all at once, then the wait for more
    // runs out.
    platform::ResetKeyboardForTest();
    platform::FeedHostKeyBytes(c.bytes, 0);
    platform::ExpireHostKeyBytes(platform::HostKeySequenceMs);
    std::vector<BiosKey> keys;
    while (platform::BiosKeyWaiting()) keys.push_back(platform::BiosReadKey());
    if (c.key) {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].character, c.key->character);
      EXPECT_EQ(keys[0].scan, c.key->scan);
    } else {
      EXPECT_TRUE(keys.empty());
    }
  }
}

TEST(HostKeys, IncompleteSequencesWaitForMore) {
  for (const std::string bytes : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\xe2\x95", "\x1b\xc3"}) {
    SCOPED_TRACE(Show(bytes));
    EXPECT_EQ(platform::DecodeHostKey(bytes, false).consumed, 0u);
  }
  // A complete key consumes only its own bytes.
  EXPECT_EQ(platform::DecodeHostKey("\x1b[Aq", false).consumed, 3u);
  EXPECT_EQ(platform::DecodeHostKey("\x1b\x1bx", false).consumed, 1u);  // Esc, then Alt-X
  EXPECT_EQ(platform::DecodeHostKey("\x1b\x1b[", false).consumed, 0u);
  // A byte no sequence holds ends the fragment before it.
  const platform::DecodedKey broken = platform::DecodeHostKey("\x1b[1\rx", false);
  EXPECT_EQ(broken.consumed, 3u);
  EXPECT_FALSE(broken.valid);
}

class LocalKeys : public ScreenFixture {};

TEST_F(LocalKeys, ReadLocalKeyCodes) {
  struct Case {
    BiosKey key;
    int code;  // -1: dropped
  };
  const std::vector<Case> cases = {
      {{'a', 0x1E}, 'a'}, {{13, 0x1C}, 13}, {{8, 0x0E}, 8},   {{0x82, 0}, 0x82}, {{0, 0x3B}, 187}, {{0, 0x69}, 233},
      {{0, 0x0F}, 143},   {{0, 0x10}, 144}, {{0, 0x19}, 153}, {{0, 0x1E}, 158},  {{0, 0x26}, 166}, {{0, 0x2C}, 172},
      {{0, 0x32}, 178},   {{0, 0x44}, 196}, {{0, 0x47}, 199}, {{0, 0x49}, 201},  {{0, 0x4B}, 203}, {{0, 0x4D}, 205},
      {{0, 0x4F}, 207},   {{0, 0x53}, 211}, {{0, 0x7F}, 255}, {{0, 0x80}, 134},  {{0, 0x84}, 138}, {{0, 0x85}, 139},
      {{0, 0x86}, 140},   {{0, 0x8C}, 146}, {{0, 0x01}, -1},  {{0, 0x03}, -1},   {{0, 0x0E}, -1},  {{0, 0x1A}, -1},
      {{0, 0x27}, -1},    {{0, 0x33}, -1},  {{0, 0x4A}, -1},  {{0, 0x4C}, -1},   {{0, 0x4E}, -1},  {{0, 0x8D}, -1},
      {{0, 0xA0}, -1},    {{0, 0x00}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.scan);
    platform::ResetKeyboardForTest();
    ASSERT_TRUE(platform::PushBiosKey(c.key));
    // A key without a code is not a waiting key: it is dropped where it is seen.
    EXPECT_EQ(terminal::LocalKeyWaiting(), c.code >= 0);
    EXPECT_EQ(platform::BiosKeyWaiting(), c.code >= 0);
    platform::ResetKeyboardForTest();
    ASSERT_TRUE(platform::PushBiosKey(c.key));
    ASSERT_TRUE(platform::PushBiosKey({'z', 0x2C}));  // the next key, for a dropped one
    EXPECT_TRUE(terminal::LocalKeyWaiting());
    EXPECT_EQ(terminal::ReadLocalKey(), c.code >= 0 ? c.code : 'z');
  }
}

TEST_F(LocalKeys, TerminalBytesToDoorCodes) {
  const std::vector<std::pair<std::string, int>> cases = {
      // clang-format off
      {"\x1bOP", 187}, {"\x1b[1;3Q", 233}, {"\x1b[24~", 140}, {"\x1bx", 173}, {"\x1b" "1", 248},
      {"\x1b[5;5~", 138}, {"\xc3\xa9", 0x82}, {"\x7f", 8}, {"\r", 13}, {"\x1b[Z", 143},
      // clang-format on
  };
  for (const auto& [bytes, code] : cases) {
    SCOPED_TRACE(Show(bytes));
    platform::ResetKeyboardForTest();
    platform::FeedHostKeyBytes(bytes, 0);
    ASSERT_TRUE(terminal::LocalKeyWaiting());
    EXPECT_EQ(terminal::ReadLocalKey(), code);
    EXPECT_FALSE(terminal::LocalKeyWaiting());
  }
}

TEST_F(LocalKeys, AFragmentWaitsThenStandsAlone) {
  platform::FeedHostKeyBytes("\x1b", 1000);
  EXPECT_FALSE(platform::BiosKeyWaiting());
  EXPECT_EQ(platform::HostKeyPendingMs(1000), platform::HostKeySequenceMs);
  platform::ExpireHostKeyBytes(1000 + platform::HostKeySequenceMs - 1);
  EXPECT_FALSE(platform::BiosKeyWaiting());
  platform::ExpireHostKeyBytes(1000 + platform::HostKeySequenceMs);
  EXPECT_EQ(platform::BiosReadKey(), (BiosKey{27, 0x01}));
  EXPECT_EQ(platform::HostKeyPendingMs(2000), -1);

  // The rest of a sequence that comes in time completes it.
  platform::FeedHostKeyBytes("\x1b[1;5", 2000);
  platform::FeedHostKeyBytes("A", 2010);
  EXPECT_EQ(platform::BiosReadKey(), (BiosKey{0, 0x8D}));
}

TEST_F(LocalKeys, AFullBufferLosesNothingFromTheTerminal) {
  const std::string typed = "abcdefghijklmnopqrst";  // 20 keys, the buffer holds 15
  platform::FeedHostKeyBytes(typed, 0);
  EXPECT_EQ(platform::BiosKeyRoom(), 0);
  EXPECT_FALSE(platform::PushBiosKey({'x', 0x2D}));
  std::string read;
  for (std::size_t i = 0; i < typed.size(); ++i) read += static_cast<char>(terminal::ReadLocalKey());
  EXPECT_EQ(read, typed);
}

TEST_F(LocalKeys, FlushDiscardsBufferAndPendingBytes) {
  platform::FeedHostKeyBytes("abc\x1b[", 0);
  ASSERT_TRUE(terminal::LocalKeyWaiting());
  terminal::FlushLocalKeys();
  EXPECT_FALSE(terminal::LocalKeyWaiting());
  platform::FeedHostKeyBytes("A", 1);  // not the end of a cursor key any more
  EXPECT_EQ(terminal::ReadLocalKey(), 'A');
}

}  // namespace
