// The real renderer, seen as a sysop sees it: the demo program in a tmux
// pane, the pane's text and colours captured, keys typed with send-keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class SysopTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = "tmux -S '" + dir_.path() + "/tmux.sock' ";
  }
  void TearDown() override {
    if (!tmux_.empty()) Shell(tmux_ + "kill-server 2>/dev/null");
  }

  // Starts a pane of the size running the shell command (LANG=C.UTF-8, TERM
  // as tmux sets it).
  void Start(int columns, int rows, const std::string& command) {
    const std::string quoted = "'" + command + "'";
    Shell("cd '" + dir_.path() + "' && setsid env -u TERM LANG=C.UTF-8 " + tmux_ +
          "-f /dev/null new-session -d -s demo -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
          quoted + " </dev/null");
  }
  std::string Capture(bool colours = false) {
    return Shell(tmux_ + "capture-pane -p " + (colours ? "-e " : "") + "-t demo");
  }
  static bool WaitFor(const std::function<bool()>& condition) { return testing_support::WaitUntil(condition); }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return Capture().find(text) != std::string::npos; });
  }
  std::string Rc() { return ReadFile(dir_ / "rc"); }
  bool WaitForRc() {
    return WaitFor([&] { return FileExists(dir_ / "rc") && Rc().find('\n') != std::string::npos; });
  }

  testing_support::TempDir dir_;
  std::string tmux_;
  const std::string demo_ = SCREENDEMO_BIN;
};

TEST_F(SysopTerminal, ShowsTheBoxInColourAndAKeyEndsItWithTheTerminalRestored) {
  Start(80, 25, demo_ + " --rc-file rc; stty -a > stty; sleep 60");
  ASSERT_TRUE(WaitForText("Kioska screen demo")) << Capture();
  const std::vector<std::string> lines = Lines(Capture());
  ASSERT_GE(lines.size(), 14u);
  const std::string pad(19, ' ');
  EXPECT_EQ(lines[0], std::string(30, ' ') + "Status line demo");
  EXPECT_EQ(lines[2], Repeat("═", 80));
  EXPECT_EQ(lines[4], pad + "╔" + Repeat("═", 38) + "╗");
  EXPECT_EQ(lines[5], pad + "║ Kioska screen demo ☺" + std::string(17, ' ') + "║");
  EXPECT_EQ(lines[6], pad + "║ ░▒▓█ café £ 12°C" + std::string(21, ' ') + "║");
  EXPECT_EQ(lines[8], pad + "╚" + Repeat("═", 38) + "╝");
  EXPECT_EQ(lines[10], pad + Repeat("█", 32));
  EXPECT_EQ(lines[12], "Press any key...");
  EXPECT_EQ(Shell(tmux_ + "display -p -t demo '#{cursor_x},#{cursor_y}'"), "0,13\n");

  // Colours as the terminal got them: yellow on blue, bright white on blue,
  // and the sixteen PC colours in their order.
  const std::string coloured = Capture(true);
  EXPECT_NE(coloured.find("\x1b[93m\x1b[44m" + std::string(30, ' ') + "Status line demo"), std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\x1b[97m\x1b[44m╔═"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[93mKioska screen demo"), std::string::npos);
  std::string blocks;
  for (const char* sgr :
       {"30", "34", "32", "36", "31", "35", "33", "37", "90", "94", "92", "96", "91", "95", "93", "97"}) {
    blocks += std::string("\x1b[") + sgr + "m██";
  }
  EXPECT_NE(coloured.find(blocks), std::string::npos) << coloured;

  Shell(tmux_ + "send-keys -t demo F1");
  ASSERT_TRUE(WaitForRc());
  EXPECT_EQ(Rc(), "187\n");
  ASSERT_TRUE(WaitFor([&] { return FileExists(dir_ / "stty"); }));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_ / "stty").find("echo") != std::string::npos; }));
  const std::string modes = ReadFile(dir_ / "stty");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_NE(modes.find(" ixon"), std::string::npos) << modes;
  // The last screen stays readable after the end.
  EXPECT_TRUE(WaitForText("Press any key...")) << Capture();
}

TEST_F(SysopTerminal, ASmallerEightColourTerminalShowsWhatFitsAndFollowsAResize) {
  Start(50, 15, "TERM=screen " + demo_ + " --rc-file rc; sleep 60");
  ASSERT_TRUE(WaitForText("Kioska screen demo")) << Capture();
  std::vector<std::string> lines = Lines(Capture());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2], Repeat("═", 50));
  EXPECT_EQ(lines[4], std::string(19, ' ') + "╔" + Repeat("═", 30));
  // Eight colours: bright yellow is bold yellow.
  EXPECT_NE(Capture(true).find("\x1b[1m\x1b[33m\x1b[44m"), std::string::npos) << Capture(true);

  Shell(tmux_ + "resize-window -t demo -x 80 -y 25");
  ASSERT_TRUE(WaitForText("╗")) << Capture();
  lines = Lines(Capture());
  EXPECT_EQ(lines[4], std::string(19, ' ') + "╔" + Repeat("═", 38) + "╗");

  Shell(tmux_ + "send-keys -t demo q");
  ASSERT_TRUE(WaitForRc());
  EXPECT_EQ(Rc(), "113\n");
}

TEST_F(SysopTerminal, KeysFromTheTerminal) {
  struct Case {
    const char* keys;  // for send-keys
    const char* code;
  };
  const Case cases[] = {{"M-x", "173\n"}, {"Enter", "13\n"}, {"BSpace", "8\n"},
                        {"End", "207\n"}, {"F12", "140\n"},  {"é", "130\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Shell(tmux_ + "kill-server 2>/dev/null");
    // A server of its own for each key: a new session on the socket of a
    // server that is still going away can fail to start.
    tmux_ = "tmux -S '" + dir_.path() + "/tmux-" + std::to_string(&c - &cases[0]) + ".sock' ";
    std::remove((dir_ / "rc").c_str());
    Start(80, 25, demo_ + " --rc-file rc; sleep 60");
    ASSERT_TRUE(WaitForText("Press any key")) << Capture();
    Shell(tmux_ + "send-keys -t demo " + c.keys);
    ASSERT_TRUE(WaitForRc());
    EXPECT_EQ(Rc(), c.code);
  }
}

// What the door reads for the keys a sysop uses, under two terminal types:
// each key as tmux sends it for that TERM, the door's code one a line.
TEST_F(SysopTerminal, FunctionCursorAndAltKeysUnderTwoTerminalTypes) {
  struct Case {
    const char* keys;  // for send-keys
    int code;          // what ReadLocalKey gives: 128 + the scan code for an extended key
  };
  const Case cases[] = {
      {"F1", 187},   {"F2", 188},    {"F3", 189},   {"F4", 190},  {"F5", 191},    {"F6", 192},
      {"F7", 193},   {"F8", 194},    {"F9", 195},   {"F10", 196}, {"Up", 200},    {"Down", 208},
      {"Left", 203}, {"Right", 205}, {"Home", 199}, {"End", 207}, {"PPage", 201}, {"NPage", 209},
      {"M-F2", 233}, {"M-a", 158},   {"M-x", 173},  {"M-z", 172}, {"Escape", 27}, {"q", 'q'},
  };
  for (const char* term : {"xterm-256color", "tmux-256color"}) {
    SCOPED_TRACE(term);
    Shell(tmux_ + "kill-server 2>/dev/null");
    tmux_ = "tmux -S '" + dir_.path() + "/tmux-" + term + ".sock' ";
    Start(80, 25, std::string("TERM=") + term + " " + demo_ + " --keys-file keys-" + term + "; sleep 60");
    ASSERT_TRUE(WaitForText("Press any key")) << Capture();
    const std::string file = dir_ / (std::string("keys-") + term);
    // A key at a time, each read before the next is sent: Escape alone is
    // told from the start of a sequence by what does not follow it.
    std::string read;
    for (const Case& c : cases) {
      Shell(tmux_ + "send-keys -t demo " + c.keys);
      read += std::to_string(c.code) + "\n";
      EXPECT_TRUE(WaitFor([&] { return FileExists(file) && ReadFile(file).size() >= read.size(); })) << c.keys << "\n"
                                                                                                     << Capture();
      ASSERT_EQ(ReadFile(file), read) << c.keys;
    }
  }
}

TEST_F(SysopTerminal, StepsAsideForAChildAndRedrawsAfterwards) {
  Start(80, 25, demo_ + " --rc-file rc --child \"stty -a > stty; echo child was here; sleep 0.3\"; sleep 60");
  ASSERT_TRUE(WaitFor([&] { return FileExists(dir_ / "stty"); }));
  ASSERT_TRUE(WaitForText("Press any key")) << Capture();
  EXPECT_EQ(Capture().find("child was here"), std::string::npos) << Capture();
  const std::string modes = ReadFile(dir_ / "stty");  // the child had the terminal in its normal modes
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  Shell(tmux_ + "send-keys -t demo x");
  ASSERT_TRUE(WaitForRc());
  EXPECT_EQ(Rc(), "120\n");
}

TEST_F(SysopTerminal, AFatalSignalRestoresTheTerminalAndStillKills) {
  for (const int sig : {SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(sig);
    Shell(tmux_ + "kill-server 2>/dev/null");
    std::remove((dir_ / "stty").c_str());
    Start(80, 25,
          demo_ + " --crash " + std::to_string(sig) + " 2>/dev/null; echo \"status $?\"; stty -a > stty; sleep 60");
    ASSERT_TRUE(WaitForText("status ")) << Capture();
    // The signal still ends the program (under AddressSanitizer a fault goes
    // on to the sanitizer's own handler, which reports it and exits with 1).
    int expected = 128 + sig;
#ifdef KIOSKA_SANITIZED
    if (sig == SIGSEGV) expected = 1;
#endif
    EXPECT_NE(Capture().find("status " + std::to_string(expected) + "\n"), std::string::npos) << Capture();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_ / "stty").find("echo") != std::string::npos; }));
    const std::string modes = ReadFile(dir_ / "stty");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  }
}

TEST_F(SysopTerminal, ATerminalThatGoesAwayEndsTheRendererWithoutACrash) {
  Start(80, 25, "exec " + demo_ + " --rc-file rc");
  ASSERT_TRUE(WaitForText("Kioska screen demo")) << Capture();
  Shell(tmux_ + "kill-server");
  ASSERT_TRUE(WaitForRc());
  EXPECT_EQ(Rc(), "2\n");
}

TEST_F(SysopTerminal, NoRendererOnACommLineOrWithoutATerminal) {
  // Standard input is COM1's line: the terminal is the caller's, not the sysop's.
  Start(80, 25, "KIOSKA_COM1=fd:0 " + demo_ + " --rc-file rc --wait-ms 300; echo finished; sleep 60");
  ASSERT_TRUE(WaitForText("finished")) << Capture();
  EXPECT_EQ(Rc(), "0\n");
  EXPECT_EQ(Capture().find("Kioska"), std::string::npos);

  // No terminal at all: nothing reaches standard output.
  const std::string out = dir_ / "out";
  const int status = std::system((demo_ + " --wait-ms 100 </dev/null >'" + out + "' 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(out), "");
}

}  // namespace
