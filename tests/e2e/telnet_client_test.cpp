// Debian's telnet client, driven in tmux, calling tools/board --telnet: what
// a person sees on the screen.
#include <gtest/gtest.h>

#include <string>

#include "tests/ads/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::MainMenuPrompt;
using testing_support::OnScreen;
using testing_support::PressAnyKey;
using testing_support::ScanPrompt;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::TmuxSession;

// The board on a free port, and telnet calling it; the board goes with the
// terminal. doorSwitches: a wrapper gives them to the door.
std::string CallScript(const TempDir& dir, const std::string& boardOptions = "", const std::string& doorSwitches = "") {
  const std::string board = std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board";
  std::string door = KIOSKA_BIN;
  if (!doorSwitches.empty()) {
    door = dir / "door.sh";
    testing_support::WriteFile(door, "#!/bin/sh\nexec " + ShellQuote(KIOSKA_BIN) + " " + doorSwitches + " \"$@\"\n");
    testing_support::RunCommand("chmod +x " + ShellQuote(door));
  }
  return "/usr/bin/python3 " + ShellQuote(board) + " --port 0 --telnet --nolog " + boardOptions + " --door " +
         ShellQuote(door) + " --data " + ShellQuote(dir / "data") +
         " > board.log 2>&1 &\n"
         "board=$!\n"
         "trap 'kill $board' EXIT\n"
         "while ! grep -q 'listening on' board.log; do sleep 0.05; done\n"
         "port=$(sed -n 's/.*listening on 127.0.0.1:\\([0-9]*\\).*/\\1/p' board.log)\n"
         "telnet 127.0.0.1 \"$port\"\n";
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(TelnetClient, OneEchoTheMenuBannerAndAScanThatRunsOn) {
  ASSERT_TRUE(testing_support::HaveProgram("telnet"));
  TempDir dir;
  ads_test::Database db;
  for (int n = 1; n <= 3; ++n) db.Add({.title = "Telnet title " + std::to_string(n), .category = 5});
  testing_support::RunCommand("mkdir -p " + ShellQuote(dir / "data"));
  db.Write(dir / "data");
  testing_support::WriteFile(dir / "call.sh", CallScript(dir));
  TmuxSession t(dir.path(), "sh call.sh");
  ASSERT_TRUE(t.WaitForScreen(PressAnyKey)) << t.Capture();
  t.SendLiteral("x");
  ASSERT_TRUE(t.WaitForScreen(OnScreen(MainMenuPrompt))) << t.Capture();
  EXPECT_NE(t.Capture().find("The KIOSKA Door - Main Menu"), std::string::npos) << t.Capture();
  // Keys go at once (no Enter needed), and show once: the door's echo only.
  t.SendLiteral("2");
  ASSERT_TRUE(t.WaitForScreen(OnScreen(ScanPrompt))) << t.Capture();
  EXPECT_NE(t.Capture().find(MainMenuPrompt + "2\n"), std::string::npos) << t.Capture();
  t.SendLiteral("a");
  ASSERT_TRUE(t.WaitForScreen("<ENTER>=1:")) << t.Capture();
  // Enter once: the listing runs to its end without another key.
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForScreen("No more data to view...")) << t.Capture();
  const std::string screen = t.Capture();
  EXPECT_NE(screen.find("<ENTER>=1: 1\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("#003 03/03/94  Telnet title 3"), std::string::npos) << screen;
  EXPECT_EQ(Count(screen, "Telnet title 1"), 1) << screen;
  t.SendLiteral("x");
  ASSERT_TRUE(t.WaitForScreen(OnScreen(MainMenuPrompt))) << t.Capture();
  t.SendLiteral("q");
  EXPECT_TRUE(t.WaitForScreen("Connection closed by foreign host.")) << t.Capture();
}

// A UTF-8 terminal without luit: the welcome box drawn, whether the door is
// told (/CHARSET=UTF8) or asks the terminal (AUTO, an ANSI caller; tmux
// answers the probe), and the probe leaves nothing behind.
TEST(TelnetClient, AUtf8TerminalSeesTheBoxDrawn) {
  const struct {
    const char* boardOptions;
    const char* doorSwitches;
    const char* box;  // a piece of the box as it must show
  } cases[] = {
      {"", "/CHARSET=UTF8", "    \u2554\u2550\u2550\u2550\u2550"},
      {"--ansi", "/CHARSET=AUTO", "     \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing_support::RunCommand("mkdir -p " + ShellQuote(dir / "data"));
    testing_support::WriteFile(dir / "call.sh", CallScript(dir, c.boardOptions, c.doorSwitches));
    TmuxSession t(dir.path(), "sh call.sh");
    ASSERT_TRUE(t.WaitForScreen(PressAnyKey)) << c.doorSwitches << "\n" << t.Capture();
    const std::string screen = t.CaptureWithHistory();
    EXPECT_NE(screen.find("Version 4.2\u00DF"), std::string::npos) << c.doorSwitches << "\n" << screen;
    EXPECT_NE(screen.find(c.box), std::string::npos) << c.doorSwitches << "\n" << screen;
    EXPECT_NE(screen.find("Welcome to the KIOSKA Door   "), std::string::npos) << c.doorSwitches << "\n" << screen;
    EXPECT_EQ(screen.find("\u00E9"), std::string::npos) << c.doorSwitches << "\n" << screen;
    EXPECT_EQ(screen.find("6n"), std::string::npos) << c.doorSwitches << "\n" << screen;
    t.SendLiteral("x");
    ASSERT_TRUE(t.WaitForScreen(OnScreen(MainMenuPrompt))) << t.Capture();
    t.SendLiteral("q");
    EXPECT_TRUE(t.WaitForScreen("Connection closed by foreign host.")) << t.Capture();
  }
}

}  // namespace
