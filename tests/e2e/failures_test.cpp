// Failures that end the door, as a board that starts it headless meets them:
// the exit code (the DOS number the report shows, 1 where there is none), the
// one line on standard error naming the file or line and the host's reason,
// and the board's files left as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::DoorInfoFile;
using testing_support::DoorProcess;
using testing_support::PressAnyKey;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* OutputFile = "door-output.txt";  // DoorProcess's capture

const std::vector<std::string> AsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

TEST(DoorFailures, EachEndsWithItsCodeAndOneLineOnStderr) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> setUp;
    std::vector<std::string> args;
    std::vector<std::string> env;  // "KIOSKA_COM1=..." instead of the caller's socket
    bool asNobody;
    bool greets;  // the caller gets as far as "Press any key"
    int exitCode;
    std::string stderrLine;            // "@" stands for the board directory
    std::vector<std::string> created;  // files the run may add
  };
  auto doorInfo = [](const std::string& dir) { WriteDoorInfo(dir, DoorInfoFile{}); };
  const std::vector<Case> cases = {
      // clang-format off
      {"no door information file", [](const std::string&) {}, {"/NOLOG"}, {}, false, false, 2,
       "kioska: SFDOORS.DAT: No such file or directory\n", {}},
      {"no /LOG= and no /NOLOG: said at once, no wait without a screen", doorInfo, {}, {}, false, false, 1,
       // clang-format on
       "kioska: /LOG= keyword is missing: name the caller log, e.g. /LOG=/srv/bbs/callers.log, or give /NOLOG\n",
       {}},
      // clang-format off
      {"COM1 names a missing path", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=@/ttyS9"}, false, false, 8,
       "kioska: COM1: @/ttyS9: No such file or directory\n", {}},
      {"COM1 names a descriptor that is not open", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=fd:99"}, false, false, 8,
       "kioska: COM1: fd:99: Bad file descriptor\n", {}},
      {"COM1 names a regular file", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=@/SFDOORS.DAT"}, false, false, 8,
       "kioska: COM1: @/SFDOORS.DAT: not a terminal or a stream socket\n", {}},
      // clang-format on
      {"a DOOR32.SYS that ends before its eleventh line",
       [](const std::string& dir) { WriteFile(dir + "/DOOR32.SYS", "2\r\n10\r\n38400\r\nBoard\r\n7\r\n"); },
       // clang-format off
       {"/NOLOG", "/DAT=DOOR32.SYS"}, {}, false, false, 1, "kioska: DOOR32.SYS: too short: line 6 is missing\n", {}},
      {"an unknown /CHARSET", doorInfo, {"/NOLOG", "/CHARSET=KOI8"}, {}, false, false, 1,
       "kioska: /CHARSET=KOI8: not a character set the door knows: use CP437, UTF8 or AUTO\n", {}},
      // clang-format on
      {"a door directory the door may not write",
       [](const std::string& dir) {
         WriteDoorInfo(dir, DoorInfoFile{});
         chmod(dir.c_str(), 0755);
       },
       // clang-format off
       {"/NOLOG"}, {}, true, false, 5, "kioska: KIOSKA.RUN: Permission denied\n", {}},
      // clang-format on
      {"KIOSKA.PTR without KIOSKA.DAT",
       [](const std::string& dir) {
         WriteDoorInfo(dir, DoorInfoFile{});
         WriteFile(dir + "/KIOSKA.PTR", "");
       },
       // clang-format off
       {"/NOLOG"}, {}, false, true, 2, "kioska: KIOSKA.DAT: No such file or directory (runtime error 2)\n",
       // clang-format on
       // The caller's visit is counted before the ads are opened; KIOSKA.RUN
       // is the door's lock against the checker.
       {"KIOSKA.USR", "KIOSKA.RUN"}},
      // A board whose files were never converted: the text is never emptied.
      {"KIOSKA.DAT without KIOSKA.PTR",
       [](const std::string& dir) {
         WriteDoorInfo(dir, DoorInfoFile{});
         WriteFile(dir + "/KIOSKA.DAT", std::string(76, 'x'));
       },
       // clang-format off
       {"/NOLOG"}, {}, false, true, 80, "kioska: Runtime error 80\n",
       // clang-format on
       {"KIOSKA.USR", "KIOSKA.RUN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setUp(dir.path());
    const std::map<std::string, std::string> before = testing_support::DirectorySnapshot(dir.path(), OutputFile);
    std::vector<std::string> env;
    for (std::string e : c.env) {
      if (const std::size_t at = e.find('@'); at != std::string::npos) e.replace(at, 1, dir.path());
      env.push_back(e);
    }
    DoorProcess door({dir.path(), c.args, env, c.asNobody ? AsNobody : std::vector<std::string>{}, "", env.empty()});
    if (c.greets) {
      ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received();
      door.Send("x");
    }
    EXPECT_EQ(door.Wait(), c.exitCode);
    std::string line = c.stderrLine;
    if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, dir.path());
    EXPECT_EQ(door.Output(), line);
    std::map<std::string, std::string> after = testing_support::DirectorySnapshot(dir.path(), OutputFile);
    for (const std::string& name : c.created) {
      EXPECT_EQ(after.count(name), 1u) << name;
      after.erase(name);
    }
    EXPECT_EQ(after, before);
  }
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A drop file that cannot start a call stops the door before it: one line on
// standard error naming the file and the line, the exit code, nothing sent
// to the caller and no file made or changed. Lines 25 on of SFDOORS.DAT are
// optional, and DOOR32.SYS's handle matters only where the call would use it.
TEST(DoorFailures, ADropFileThatCannotStartACallStopsBeforeIt) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool withLine;  // the caller's socket named as COM1 (else KIOSKA_COM1 unset)
    int exitCode;   // 0: a call
    std::string stderrLine;
  };
  const std::vector<std::string> sfDoors = DoorInfoFile{}.Lines();
  auto sfFirst = [&](std::size_t n, const std::string& name = "John Smith") {
    std::vector<std::string> lines(sfDoors.begin(), sfDoors.begin() + static_cast<std::ptrdiff_t>(n));
    if (n >= 2) lines[1] = name;
    return CrLfLines(lines);
  };
  // Bytes of every value but the line ends and Ctrl-Z: a file of one line.
  std::string noise;
  std::mt19937 random(22);
  while (noise.size() < 300) {
    const char c = static_cast<char>(random() & 0xFF);
    if (c != '\r' && c != '\n' && c != '\x1A') noise += c;
  }
  auto door32 = [](const std::string& handle, const std::string& real = "John Smith", const std::string& alias = "") {
    return CrLfLines({"2", handle, "38400", "Board", "7", real, alias, "10", "60", "1", "1"});
  };
  std::vector<std::string> doorSys(52, "0");
  doorSys[0] = "COM1:";
  doorSys[9] = " \x1B ";
  doorSys[35] = "";  // no alias either: line 36 is the caller where it is given
  const std::string tooShort = "kioska: SFDOORS.DAT: too short: line ";
  const std::vector<Case> cases = {
      {"empty SFDOORS.DAT", "SFDOORS.DAT", "", true, 1, tooShort + "1 is missing\n"},
      {"5 lines", "SFDOORS.DAT", sfFirst(5), true, 1, tooShort + "6 is missing\n"},
      {"23 lines", "SFDOORS.DAT", sfFirst(23), true, 1, tooShort + "24 is missing\n"},
      {"random bytes", "SFDOORS.DAT", noise, true, 1, tooShort + "2 is missing\n"},
      {"a name of blanks", "SFDOORS.DAT", sfFirst(32, "   "), true, 1,
       "kioska: SFDOORS.DAT: names no caller: line 2 is empty\n"},
      {"a name of control characters", "SFDOORS.DAT", sfFirst(32, "\x1B\x07"), true, 1,
       "kioska: SFDOORS.DAT: names no caller: line 2 is empty\n"},
      {"24 lines", "SFDOORS.DAT", sfFirst(24), true, 0, ""},
      {"DOOR32.SYS handle -1", "door32.sys", door32("-1"), false, 8,
       "kioska: door32.sys: line 2 (\"-1\") is no descriptor number\n"},
      {"DOOR32.SYS handle past 32 bits", "door32.sys", door32("99999999999"), false, 8,
       "kioska: door32.sys: line 2 (\"99999999999\") is no descriptor number\n"},
      {"DOOR32.SYS handle no number", "door32.sys", door32("\x1B[2Jten"), false, 8,
       "kioska: door32.sys: line 2 (\"[2Jten\") is no descriptor number\n"},
      {"DOOR32.SYS handle -1 unused: the board names the line", "door32.sys", door32("-1"), true, 0, ""},
      {"DOOR32.SYS without a name", "door32.sys", door32("-1", " ", " "), true, 1,
       "kioska: door32.sys: names no caller: line 6 is empty\n"},
      {"DOOR32.SYS with an alias alone", "door32.sys", door32("-1", "", "JS"), true, 0, ""},
      {"DOOR.SYS without a name", "DOOR.SYS", CrLfLines(doorSys), true, 1,
       "kioska: DOOR.SYS: names no caller: line 10 is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.file, c.bytes);
    const std::map<std::string, std::string> before = testing_support::DirectorySnapshot(dir.path(), OutputFile);
    DoorProcess door({dir.path(), {"/NOLOG", std::string("/DAT=") + c.file}, {}, {}, "", c.withLine});
    if (c.exitCode == 0) {
      ASSERT_TRUE(door.WaitFor(PressAnyKey)) << door.Received() << door.Output();
      door.Send("x");
      ASSERT_TRUE(door.WaitFor("Enter Choice")) << door.Received();
      door.Send("q");
      EXPECT_EQ(door.Wait(), 0);
      continue;
    }
    EXPECT_EQ(door.Wait(), c.exitCode);
    EXPECT_EQ(door.Output(), c.stderrLine);
    EXPECT_EQ(door.Received(), "");
    EXPECT_EQ(testing_support::DirectorySnapshot(dir.path(), OutputFile), before);
  }
}

// The local mode's SFDOORS.DAT is made through the create path that never
// follows a link at its name: a link planted there (pointing at any file the
// door, often root, may write) is refused, naming it, and neither the link
// nor its target changes.
TEST(DoorFailures, TheLocalModeFileIsNeverCreatedThroughALink) {
  TempDir dir;
  WriteFile(dir / "target.txt", "not the door's\r\n");
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "SFDOORS.DAT").c_str()), 0);
  DoorProcess door({dir.path(), {"/L", "/NOLOG"}, {"KX=YES"}, {}, "", false});
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.Output(),
            "kioska: Unable to create the file SFDOORS.DAT: is a symbolic link: the door does not create a file "
            "through one\n");
  EXPECT_EQ(ReadFile(dir / "target.txt"), "not the door's\r\n");
  char target[4096] = {};
  ASSERT_GT(readlink((dir / "SFDOORS.DAT").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), dir / "target.txt");
}

}  // namespace
