// Caller text and key input on a local call, in-process: keys pushed into
// the BIOS keyboard, what the caller is sent read from the console tap, the
// time on a test clock.
#include <gtest/gtest.h>

#include <string>

#include "call/door_info.h"
#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/local_output.h"
#include "platform/pc/video.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "tests/support/local_call.h"

namespace {

class LocalCall : public testing_support::LocalCallTest {
 protected:
  void SetUp() override {
    StartCall(2026, 12, 22);
    // Away from the top row, where the editors leave out their line ends.
    platform::LocalScreenWrite("\r\n\r\n");
  }
  static void Keys(std::string_view keys) { PushKeys(keys); }
};

TEST_F(LocalCall, WrapCarriesTheLastWordWithTheKey) {
  std::string line = std::string(72, 'a').replace(10, 1, " ");
  line.replace(71, 1, " ");
  line += "dog";  // 75 characters, the last word "dog"
  ASSERT_EQ(line.size(), 75u);
  std::string carry;
  Keys("s");
  terminal::InputWrappedLine(0, line, carry, 75);
  EXPECT_EQ(carry, "dogs");
  EXPECT_EQ(line, std::string(72, 'a').replace(10, 1, " ").replace(71, 1, " "));
  // The line is shown, then the word blanked out and a new line begun.
  const std::string shown = std::string(72, 'a').replace(10, 1, " ").replace(71, 1, " ") + "dog";
  EXPECT_EQ(sent_, shown + "\b\b\b   \r\n");
}

TEST_F(LocalCall, WrapCases) {
  struct Case {
    std::string line;
    std::string keys;
    std::string line2;
    std::string carry;
  };
  const std::string word75(75, 'w');
  const std::string full(75, 'x');
  const std::string endsInBlank = std::string(74, 'x') + " ";
  const Case cases[] = {
      {full, " ", full, ""},                 // a space ends the line, nothing carried
      {full, "\r", full, ""},                // so does Enter
      {endsInBlank, "y", endsInBlank, "y"},  // a full line ending in a blank carries the key alone
      {word75, "z", "", word75},             // one long word wraps whole; the key is lost
      {"", "\r", "", ""},                    // an empty line stays empty
      {"ab",
       "c\x7F\x7F"
       "d\r",
       "ad", ""},                                // DEL acts as Backspace
      {"", "a\x1B[Ab\x1BOBc\x01\r", "abc", ""},  // cursor keys and control codes leave nothing
      {"", "\xE1\xDB\r", "\xE1\xDB", ""},        // code page 437 characters are kept
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    std::string carry;
    Keys(c.keys);
    terminal::InputWrappedLine(0, line, carry, 75);
    EXPECT_EQ(line, c.line2) << c.keys;
    EXPECT_EQ(carry, c.carry) << c.keys;
    platform::BiosFlushKeys();
  }
}

TEST_F(LocalCall, LineEditors) {
  Keys("\babc\r");
  EXPECT_EQ(terminal::InputText(0), "abc\r");
  EXPECT_EQ(sent_, "");  // the editors echo on the local screen only, not to "CON"
  EXPECT_EQ(terminal::ReadScreenChar(1, 3), 'a');

  Keys("abcd\r");
  EXPECT_EQ(terminal::InputField(0, "", 3, "zz"), "abc");
  Keys("\r");
  sent_.clear();
  EXPECT_EQ(terminal::InputField(0, "", 3, "zz"), "zz");
  EXPECT_EQ(sent_, "zz");
  Keys("\b\bq\r");
  EXPECT_EQ(terminal::InputField(0, "old", 10, ""), "oq");
  Keys(
      "\x1B[3~x\x7F"
      "y\r");
  EXPECT_EQ(terminal::InputField(0, "", 10, ""), "y");
}

TEST_F(LocalCall, GetChoiceTakesEnterAsDefaultAndLowerCase) {
  Keys("\rdx5");
  EXPECT_EQ(terminal::GetChoice(0, "123456DQL\r", '\r'), '\r');
  EXPECT_EQ(terminal::GetChoice(0, "123456DQL\r", '\r'), 'D');
  EXPECT_EQ(terminal::GetChoice(0, "123456DQL\r", '\r'), '5');  // x is not allowed
}

TEST_F(LocalCall, MinutesLeftAcrossMidnight) {
  call::DoorInfo.timeOn = 86280;  // the call began at 23:58:00
  call::DoorInfo.thisTime = 10;
  struct Case {
    int day, h, m, s;
    int minutes;
  };
  for (const Case c : {Case{22, 23, 58, 0, 11}, Case{22, 23, 59, 59, 9}, Case{23, 0, 0, 0, 9}, Case{23, 0, 0, 1, 8},
                       Case{23, 0, 7, 59, 1}, Case{23, 0, 8, 0, 0}}) {
    clock_.Set(2026, 12, c.day, c.h, c.m, c.s);
    EXPECT_EQ(terminal::MinutesLeft(), c.minutes) << c.h << ":" << c.m << ":" << c.s;
  }
  // The allowance is counted in 32 bits, as the board's numbers are: an absurd
  // one wraps (2147483647 minutes are -60 seconds) and never overflows.
  clock_.Set(2026, 12, 22, 12, 0, 0);
  call::DoorInfo.timeOn = 12 * 3600;
  call::DoorInfo.thisTime = 2147483647;
  call::DoorInfo.extraTime = 120;
  EXPECT_EQ(terminal::MinutesLeft(), 2);
}

TEST_F(LocalCall, IdleWarningRedrawsTheLineThenLogsOffAcrossMidnight) {
  clock_.Set(2026, 12, 22, 23, 59, 0);
  call::DoorInfo.timeOn = 23 * 3600;
  call::DoorInfo.thisTime = 180;
  platform::LocalConsoleWrite("Enter Choice: ab");
  sent_.clear();
  std::string warnedAt;
  std::string loggedOffAt;
  auto now = [] {
    const platform::DosDateTime t = platform::Now();
    return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
  };
  platform::SetConsoleTapForTest([&](std::string_view b) {
    sent_ += b;
    if (warnedAt.empty() && b == "\x07") warnedAt = now();
    if (loggedOffAt.empty() && sent_.find("You are being") != std::string::npos) loggedOffAt = now();
  });
  EXPECT_EQ(platform::HaltCaught([] { terminal::WaitKey(0); }), 0);
  EXPECT_EQ(sent_,
            "\x07\x07\x07\r\nYou have another minute to execute a\r\ncommand or you will be logged off!\r\n"
            "Enter Choice: ab"
            "\r\n\r\nYou are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n\r\n");
  // The deadline moves back by 86,399 seconds after midnight: the warning in
  // the first pass at or after 00:01:02 (the first bell rings then), the
  // log-off at or after 00:02:02.
  EXPECT_EQ(warnedAt, "0:1:2");
  EXPECT_EQ(loggedOffAt, "0:2:2");
}

TEST_F(LocalCall, TimeUsedUpEndsTheCall) {
  clock_.Set(2026, 12, 22, 13, 0, 0);  // 60 minutes after 12:00
  Keys("x");
  EXPECT_EQ(platform::HaltCaught([] { terminal::WaitKey(0); }), 0);
  EXPECT_EQ(sent_, "\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n");
}

TEST_F(LocalCall, KeysAfterAnInterruptedListing) {
  terminal::OutputInterrupted = true;
  Keys(" x");
  EXPECT_EQ(terminal::WaitKey(0), 'x');  // the space that stopped the listing is swallowed
  EXPECT_FALSE(terminal::OutputInterrupted);

  Keys("ab");
  terminal::SendTextBreakable(0, "listing");
  EXPECT_TRUE(terminal::OutputInterrupted);
  EXPECT_EQ(sent_, "\x1B[0m");  // cut before its first character, colours reset
  EXPECT_EQ(terminal::WaitKey(0), 'a');

  // A local key without a code cuts nothing and is gone.
  platform::BiosFlushKeys();
  sent_.clear();
  terminal::OutputInterrupted = false;
  platform::PushBiosKey({0, 0x97});  // Alt-Home
  terminal::SendTextBreakable(0, "menu");
  EXPECT_FALSE(terminal::OutputInterrupted);
  EXPECT_EQ(sent_, "menu");
  Keys("b");
  EXPECT_EQ(terminal::WaitKey(0), 'b');
}

TEST_F(LocalCall, AltF2EndsTheProgram) {
  platform::PushBiosKey({0, 105});
  EXPECT_EQ(platform::HaltCaught([] { terminal::WaitKey(0); }), 0);
}

TEST_F(LocalCall, EmptyTextSendsNothing) {
  terminal::OutputInterrupted = true;
  terminal::SendText(0, "");
  EXPECT_FALSE(terminal::OutputInterrupted);
  terminal::OutputInterrupted = true;
  terminal::SendTextBreakable(0, "");
  EXPECT_TRUE(terminal::OutputInterrupted);
  EXPECT_EQ(sent_, "");
}

}  // namespace
