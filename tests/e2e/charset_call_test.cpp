// The real door with a caller whose terminal is UTF-8 (/CHARSET=UTF8, or
// AUTO and the terminal's answer): the same call as a code page 437 caller
// gets, translated; typed UTF-8 stored as code page 437, one character per
// key for echo and backspace; the probe's bytes and what each answer decides.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/core/cp437.h"
#include "tests/e2e/write_fixture.h"
#include "tests/support/door_texts.h"

using testing_support::PressAnyKey;
using testing_support::ScanPrompt;

namespace {

using namespace write_test;

std::string ToUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(b));
    }
  }
  return out;
}

// True when every byte of s is part of a well-formed UTF-8 sequence.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    // clang-format off
    const int more = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    // clang-format on
    if (more < 0 || i + more >= s.size() + (more == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += 1 + more;
  }
  return true;
}

// Greeting, a scan of every ad, back to the menu and Q: the whole transcript.
std::string ScanCall(std::vector<std::string> args, bool ansi) {
  Board board;
  board.WriteAds({{.title = "Caf\x82 \xAB price \x9C"
                            "5 \xC9\xCD\xBB \xFF!",
                   .category = 1}});
  DoorInfoFile info;
  info.ansi = ansi;
  // The call began 30 s ago: "60 minutes left" all through it.
  info.timeOn = std::to_string((testing_support::SecondsSinceMidnightNow() - 30 + 86400) % 86400);
  auto caller = board.Call(info, std::move(args));
  EXPECT_TRUE(caller->At(PressAnyKey, "x"));
  EXPECT_TRUE(caller->At(MenuPrompt, "2"));
  EXPECT_TRUE(caller->At(ScanPrompt, "a"));
  EXPECT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  EXPECT_TRUE(caller->Expect(PressAnyKey));
  caller->Send("x");
  EXPECT_TRUE(QuitAtMenu(*caller));
  return caller->Received();
}

TEST(Utf8Call, TheCallIsTheCodePageCallTranslated) {
  for (const bool ansi : {false, true}) {
    const std::string cp437 = ScanCall({"/NOLOG"}, ansi);
    const std::string utf8 = ScanCall({"/NOLOG", "/CHARSET=utf8"}, ansi);
    ASSERT_NE(cp437.find(ansi ? "\xDB" : "\xC9\xCD\xCD"), std::string::npos) << "the box, in code page 437";
    EXPECT_TRUE(IsUtf8(utf8)) << ansi;
    EXPECT_EQ(utf8, ToUtf8(cp437)) << ansi;
    EXPECT_NE(utf8.find("Version 4.2\u00DF"), std::string::npos);
    if (!ansi) {
      EXPECT_NE(utf8.find("    \u2554\u2550\u2550\u2550"), std::string::npos);
    }
    EXPECT_NE(utf8.find("Caf\u00E9 \u00BD price \u00A35 \u2554\u2550\u2557 \u00A0!"), std::string::npos) << utf8;
  }
}

TEST(Utf8Call, TypedCharactersAreStoredInCodePage437AndEchoedOneByOne) {
  Board board;
  board.WriteAds({});
  auto caller = board.Call(DoorInfoFile{}, {"/NOLOG", "/CHARSET=UTF8"});
  ASSERT_TRUE(caller->At(PressAnyKey, "x"));
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", "y1"));
  const std::size_t from = caller->Received().size();
  // é, a euro sign (no code page form: dropped), è and a backspace that takes
  // it whole, a sequence cut short, a box corner split over two writes.
  caller->Send(
      "Caf\xC3\xA9\xE2\x82\xAC\xC3\xA8\x08!\xC3"
      "x\xE2\x95");
  caller->Door().Drain(100);
  caller->Send("\x94\r");
  ASSERT_TRUE(caller->Expect("Line #1: "));
  const std::string echo = caller->Received().substr(from);
  EXPECT_NE(echo.find("Caf\xC3\xA9\xC3\xA8\x08 \x08!x\xE2\x95\x94\n\r"), std::string::npos) << echo;
  caller->Send("Jo\r\r\r\rText line\r\rkey\r");
  ASSERT_TRUE(caller->At(ConfirmPrompt, "a"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(QuitAtMenu(*caller));
  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].title.Value(), "Caf\x82!x\xC9");
}

// The probe's bytes, what each answer decides, and that it is only made for
// an ANSI caller.
TEST(AutoCharset, TheTerminalsAnswerDecides) {
  const std::string Probe = "\r\xC3\xA9\x1B[6n";
  const std::string Erase = "\r  \r";
  const std::string Version = "KIOSKA Maintenance Door - Version 4.2";
  struct Case {
    const char* name;
    bool ansi;
    std::string answer;  // "" for silence
    bool utf8;
  };
  const Case cases[] = {
      {"a UTF-8 terminal", true, "\x1B[24;2R", true},
      {"a terminal that shows each byte", true, "\x1B[24;3R", false},
      {"noise before the answer", true, "zz\x1B[\x1B[1;2R", true},
      {"no answer", true, "", false},
      {"not ANSI: no probe", false, "", false},
  };
  for (const Case& c : cases) {
    Board board;
    board.WriteAds({});
    DoorInfoFile info;
    info.ansi = c.ansi;
    auto caller = board.Call(info, {"/NOLOG", "/CHARSET=Auto"});
    DoorProcess& door = caller->Door();
    // From the probe (with the answer sent at once) to its erasure.
    std::chrono::milliseconds waited{0};
    if (c.ansi) {
      ASSERT_TRUE(door.WaitFor(Probe)) << c.name;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(door.Received(), Probe) << c.name << ": nothing before the probe";
      if (!c.answer.empty()) door.Send(c.answer);
      ASSERT_TRUE(door.WaitFor(Probe + Erase)) << c.name;
      waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    ASSERT_TRUE(door.WaitFor(PressAnyKey)) << c.name;
    const std::string r = door.Received();
    const std::string head = c.ansi ? Probe + Erase + "\r\n\x1B[0;1m" : "\r\n";
    EXPECT_EQ(r.substr(0, head.size() + Version.size()), head + Version) << c.name;
    const std::string beta = r.substr(head.size() + Version.size(), c.utf8 ? 2 : 1);
    EXPECT_EQ(beta, c.utf8 ? "\u00DF" : "\xE1") << c.name;
    if (c.ansi && c.answer.empty()) {
      EXPECT_GE(waited.count(), 1500) << c.name << ": the probe waits 2 s";
    }
    if (!c.answer.empty()) {
      EXPECT_LT(waited.count(), 1500) << c.name << ": an answer ends the wait";
    }
    caller->Send("x");
    ASSERT_TRUE(QuitAtMenu(*caller)) << c.name;
  }
}

// A caller whose terminal never stops sending (no answer among its bytes)
// cannot hold the probe open: it ends at its 2 s deadline all the same.
TEST(AutoCharset, TheProbeEndsByItsDeadlineUnderAFlood) {
  Board board;
  board.WriteAds({});
  DoorInfoFile info;
  info.ansi = true;
  auto caller = board.Call(info, {"/NOLOG", "/CHARSET=AUTO"});
  DoorProcess& door = caller->Door();
  ASSERT_TRUE(door.WaitFor("\x1B[6n"));
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string junk(512, 'x');
    while (!stop) {
      if (send(door.CallerFd(), junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  // The driver's XOFF and XON go out between the probe and its erasure.
  const bool erased = door.WaitForAfter(door.Received().find("\x1B[6n"), "\r  \r", 8000);
  const auto waited = std::chrono::steady_clock::now() - start;
  stop = true;
  flood.join();
  ASSERT_TRUE(erased);
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  door.Drain(200);
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 0);
}

TEST(AutoCharset, AnUnknownSetEndsTheDoorBeforeTheCall) {
  {
    Board board;
    board.WriteAds({});
    auto caller = board.Call(DoorInfoFile{}, {"/NOLOG", "/CHARSET=KOI8"});
    EXPECT_EQ(caller->Door().Wait(), 1);
    caller->Door().Drain(100);
    EXPECT_EQ(caller->Received(), "") << "the caller sees nothing";
  }
  // The report, on the sysop's screen (a local call, where it shows).
  Board board;
  board.WriteAds({});
  DoorInfoFile local;
  local.comPort = "0";
  testing_support::WriteDoorInfo(board.dir.path(), local);
  testing_support::TmuxSession t(board.dir.path(), std::string(KIOSKA_BIN) + " /NOLOG /CHARSET=KOI8");
  int status = -1;
  t.WaitForEnd(status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(t.CaptureWithHistory().find("/CHARSET=KOI8 is not a character set the door knows;\n"
                                        "use /CHARSET=CP437, /CHARSET=UTF8 or /CHARSET=AUTO."),
            std::string::npos)
      << t.CaptureWithHistory();
}

}  // namespace
