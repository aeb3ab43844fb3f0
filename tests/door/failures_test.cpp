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
    std::string stderrLine;  // "@" stands for the board directory
    std::vector<std::string> created;  // files the run may add
  };
  auto doorInfo = [](const std::string& dir) { WriteDoorInfo(dir, DoorInfoFile{}); };
  const std::vector<Case> cases = {
      {"no door information file", [](const std::string&) {}, {"/NOLOG"}, {}, false, false, 2,
       "kioska: SFDOORS.DAT: No such file or directory\n", {}},
      {"no /LOG= and no /NOLOG: said at once, no wait without a screen", doorInfo, {}, {}, false, false, 1,
       "kioska: /LOG= keyword is missing: name the caller log, e.g. /LOG=/srv/bbs/callers.log, or give /NOLOG\n",
       {}},
      {"COM1 names a missing path", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=@/ttyS9"}, false, false, 8,
       "kioska: COM1: @/ttyS9: No such file or directory\n", {}},
      {"COM1 names a descriptor that is not open", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=fd:99"}, false, false, 8,
       "kioska: COM1: fd:99: Bad file descriptor\n", {}},
      {"COM1 names a regular file", doorInfo, {"/NOLOG"}, {"KIOSKA_COM1=@/SFDOORS.DAT"}, false, false, 8,
       "kioska: COM1: @/SFDOORS.DAT: not a terminal or a stream socket\n", {}},
      {"a DOOR32.SYS that ends before its eleventh line",
       [](const std::string& dir) { WriteFile(dir + "/DOOR32.SYS", "2\r\n10\r\n38400\r\nBoard\r\n7\r\n"); },
       {"/NOLOG", "/DAT=DOOR32.SYS"}, {}, false, false, 1, "kioska: DOOR32.SYS: too short: line 6 is missing\n", {}},
      {"an unknown /CHARSET", doorInfo, {"/NOLOG", "/CHARSET=KOI8"}, {}, false, false, 1,
       "kioska: /CHARSET=KOI8: not a character set the door knows: use CP437, UTF8 or AUTO\n", {}},
      {"a door directory the door may not write",
       [](const std::string& dir) {
         WriteDoorInfo(dir, DoorInfoFile{});
         chmod(dir.c_str(), 0755);
       },
       {"/NOLOG"}, {}, true, false, 5, "kioska: KIOSKA.RUN: Permission denied\n", {}},
      {"KIOSKA.PTR without KIOSKA.DAT",
       [](const std::string& dir) {
         WriteDoorInfo(dir, DoorInfoFile{});
         WriteFile(dir + "/KIOSKA.PTR", "");
       },
       {"/NOLOG"}, {}, false, true, 2, "kioska: KIOSKA.DAT: No such file or directory (runtime error 2)\n",
       // The caller's visit is counted before the ads are opened; KIOSKA.RUN
       // is the door's lock against the checker.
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
      usleep(200000);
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
