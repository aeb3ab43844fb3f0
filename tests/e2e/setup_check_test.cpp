// kioska --check as a sysop setting up a board runs it: what the call would
// be, the exit code the call would end with, the known traps named with
// their remedy, and no line opened, no file created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

namespace ts = testing_support;
using ts::DoorProcess;
using ts::ReadFile;
using ts::TempDir;
using ts::WriteFile;

constexpr const char* OutputFile = "door-output.txt";

std::string Door32(const std::string& commType, const std::string& handle) {
  return commType + "\r\n" + handle + "\r\n38400\r\nTest BBS\r\n7\r\nJane Doe\r\njane\r\n50\r\n30\r\n1\r\n2\r\n";
}

std::string DoorSys(const std::string& com) {
  std::vector<std::string> lines(52, "0");
  lines[0] = com;
  lines[9] = "Jane Doe";
  lines[18] = "30";
  lines[19] = "GR";
  lines[34] = "SYSOP";
  lines[35] = "jane";
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  return bytes;
}

// One run of the check in a directory of its own. An "@" is replaced in args, env and said alike,
// so an expected message can name a path that is only known at run time.
struct Case {
  const char* name;
  std::function<void(const TempDir& dir)> setUp;
  std::vector<std::string> args;
  // An empty value counts as unset: with "KIOSKA_COM1=" the door takes its line from the drop
  // file. With no entry at all, the first case expects the setting fd:10.
  std::vector<std::string> env;  // "@" stands for the board directory
  int exitCode;
  std::vector<std::string> said;  // each in the output
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setUp(dir);
    // Taken after setUp and before the door starts, so the case's own files belong to the baseline
    // and only changes made during the run show up in the second snapshot.
    const auto before = ts::DirectorySnapshot(dir.path(), OutputFile);
    auto inDir = [&dir](std::string s) {
      // The search resumes behind the inserted path, because a directory name that itself held an
      // "@" would otherwise be replaced again without end. With the path /tmp/a,
      // "/LOG=@/CALLERS.LOG" matches at 5 and the search goes on at 11.
      for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.path().size())) {
        s.replace(at, 1, dir.path());
      }
      return s;
    };
    std::vector<std::string> args{"--check"};
    for (const std::string& a : c.args) args.push_back(inDir(a));
    std::vector<std::string> env;
    for (const std::string& e : c.env) env.push_back(inDir(e));
    DoorProcess door({dir.path(), args, env});
    EXPECT_EQ(door.Wait(), c.exitCode);
    const std::string output = door.Output();
    // Each text is looked for on its own, so neither the order of the lines nor additional output
    // fails a case. A closing "\n" in the text pins the end of the line.
    for (const std::string& s : c.said)
      EXPECT_NE(output.find(inDir(s)), std::string::npos) << inDir(s) << "\n---\n" << output;
    // Nothing reached the line, and no file was made or changed.
    door.Drain(100);
    EXPECT_EQ(door.Received(), "");
    EXPECT_EQ(ts::DirectorySnapshot(dir.path(), OutputFile), before);
  }
}

// Has the signature of Case::setUp, so a case that needs just a valid drop file can name it
// directly. The defaults give John Smith, 60 minutes and COM1 at 38400.
void SfDoors(const TempDir& dir) { ts::WriteDoorInfo(dir.path(), ts::DoorInfoFile{}); }

TEST(SetupCheck, SaysWhatTheCallWouldBe) {
  RunCases({
      {"SFDOORS.DAT on an inherited socket",
       [](const TempDir& dir) {
         SfDoors(dir);
         // KIOSKA.PRO is written and KIOSKA.PTR is not, so this one case covers both "found" and
         // "not there".
         WriteFile(dir / "KIOSKA.PRO", "For sale\r\n");
       },
       {"/LOG=@/CALLERS.LOG", "/CHARSET=utf8"},
       {},
       0,
       {"  file: SFDOORS.DAT (SFDOORS.DAT)\n", "  caller: John Smith (line 2)\n", "  greeted as: John\n",
        "  minutes: 60\n", "  sysop: no\n", "  call: remote on COM1 at 38400\n", "  setting: fd:10\n",
        "  form: an inherited descriptor, a socket\n", "  telnet: no\n", "  character set: UTF8\n",
        "  log: @/CALLERS.LOG (made at the first line)\n", "  KIOSKA.PRO: found (KIOSKA.PRO)\n",
        "  KIOSKA.PTR: not there\n", "every check passed\n"}},
      {"DOOR.SYS names the caller by the alias and makes the sysop by the full name",
       [](const TempDir& dir) {
         std::string bytes = DoorSys("COM0:");
         bytes.replace(bytes.find("SYSOP"), 5, "JANE DOE");
         WriteFile(dir / "DOOR.SYS", bytes);
       },
       {"/NOLOG"},
       {"KIOSKA_COM1="},
       0,
       {"  file: DOOR.SYS (DOOR.SYS)\n", "  caller: jane (line 36, the alias)\n", "  greeted as: Jane Doe\n",
        "  sysop: yes\n", "  call: local (the sysop's keyboard and screen)\n", "every check passed\n"}},
      {"door32.sys on telnet, and a switch the door does not know",
       [](const TempDir& dir) { WriteFile(dir / "door32.sys", Door32("2", "10")); },
       {"/NOLOG", "/BOGUS"},
       {"KIOSKA_COM1="},
       0,
       {"  ignored: /BOGUS is not a switch of the door\n", "  caller: jane (line 7, the alias)\n",
        "  setting: telnet:fd:10 (KIOSKA_COM1 is unset)\n", "  telnet: yes\n", "every check passed\n"}},
  });
}

// Code 2 stands for no drop file, 3 for a log that cannot go where it was asked, 8 for a line that
// cannot be used, and 1 for the other setup problems here.
TEST(SetupCheck, EndsWithTheCodeTheCallWouldEndWith) {
  RunCases({
      {"no drop file", [](const TempDir&) {}, {"/NOLOG"}, {}, 2, {"1 problem: the call would end with code 2\n"}},
      {"no /LOG= and no /NOLOG", SfDoors, {}, {}, 1, {"PROBLEM: /LOG= is missing"}},
      // clang-format off
      {"the log's folder is missing", SfDoors, {"/LOG=@/logs/CALLERS.LOG"}, {}, 3,
       // clang-format on
       {"PROBLEM: @/logs/CALLERS.LOG: its folder is missing: the call's lines would go to @/PRIVATE.LOG instead\n"}},
      // clang-format off
      {"a line form that is none", SfDoors, {"/NOLOG"}, {"KIOSKA_COM1=fd:x"}, 8,
       // clang-format on
       {"PROBLEM: COM1: \"fd:x\" is no line form"}},
      // clang-format off
      {"a path that does not exist", SfDoors, {"/NOLOG"}, {"KIOSKA_COM1=@/ttyS9"}, 8,
       // clang-format on
       {"PROBLEM: COM1: @/ttyS9: No such file or directory\n"}},
      // clang-format off
      {"a descriptor that is not open", SfDoors, {"/NOLOG"}, {"KIOSKA_COM1=fd:99"}, 8,
       // clang-format on
       {"PROBLEM: COM1: fd:99 is not open in the door\n"}},
      // clang-format off
      {"a regular file", SfDoors, {"/NOLOG"}, {"KIOSKA_COM1=@/SFDOORS.DAT"}, 8,
       // clang-format on
       {"PROBLEM: COM1: @/SFDOORS.DAT is a file, not a tty or pty\n"}},
      // clang-format off
      {"a short door32.sys", [](const TempDir& dir) { WriteFile(dir / "door32.sys", "2\r\n10\r\n38400\r\n"); },
       {"/NOLOG"}, {}, 1, {"PROBLEM: door32.sys cannot be read as the call reads it"}},
      {"an unknown /CHARSET", SfDoors, {"/NOLOG", "/CHARSET=KOI8"}, {}, 1,
       // clang-format on
       {"PROBLEM: /CHARSET=KOI8 is not a character set: use CP437, UTF8 or AUTO\n"}},
      {"a compaction that did not finish",
       [](const TempDir& dir) {
         SfDoors(dir);
         // An empty file is enough, since its presence alone marks the unfinished compaction.
         WriteFile(dir / "KIOSKA.CMP", "");
       },
       {"/NOLOG"},
       {},
       1,
       {"PROBLEM: a compaction of the ads did not finish (KIOSKA.CMP): run kiocheck\n"}},
  });
}

// A pty whose lock file names a live process (this test) is refused as the
// call would refuse it; the lock is left as it was.
TEST(SetupCheck, ALineLockedByALiveProcessIsAProblem) {
  ts::PtyCallerLine line;
  const char* lockDir = std::getenv("KIOSKA_LOCK_DIR");
  ASSERT_NE(lockDir, nullptr);
  // Dropping the five characters of "/dev/" and turning slashes into underscores gives the lock's
  // name: /dev/pts/3 becomes LCK..pts_3.
  std::string device = line.SlavePath().substr(5);  // "pts/3"
  for (char& c : device) {
    if (c == '/') c = '_';
  }
  const std::string lockFile = std::string(lockDir) + "/LCK.." + device;
  char pid[16];
  // The PID is padded to ten characters, which with the newline and the terminating null takes 12
  // of the 16 bytes. This process outlives the check, so the lock cannot pass for a stale one.
  std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
  WriteFile(lockFile, pid);
  // clang-format off
  RunCases({{"locked", SfDoors, {"/NOLOG"}, {"KIOSKA_COM1=" + line.SlavePath()}, 8,
             // clang-format on
             {"PROBLEM: COM1: " + line.SlavePath() + " is locked by process " + std::to_string(getpid()) + " (" +
              lockFile + ")\n"}}});
  // The snapshots in RunCases cover only the directory made there, so the lock file needs this
  // comparison of its own.
  EXPECT_EQ(ReadFile(lockFile), pid);
  // No TempDir cleans this folder up. A lock left behind would still name a live process if a
  // later test got the same pty.
  std::remove(lockFile.c_str());
}

// The traps of today's boards, named with their remedy.
TEST(SetupCheck, NamesTheKnownTraps) {
  RunCases({
      {"door32.sys comm type 0 with an open socket on line 2",
       [](const TempDir& dir) { WriteFile(dir / "door32.sys", Door32("0", "10")); },
       {"/NOLOG"},
       {"KIOSKA_COM1="},
       1,
       {"TRAP: door32.sys says a local call (comm type 0) but line 2 is an open socket (10)",
        "remedy: KIOSKA_COM1=stdio when the board relays the door's standard input and output, or "
        "KIOSKA_COM1=fd:10"}},
      {"door32.sys comm type 2 with handle -1",
       [](const TempDir& dir) { WriteFile(dir / "door32.sys", Door32("2", "-1")); },
       {"/NOLOG"},
       {"KIOSKA_COM1="},
       8,
       {"TRAP: door32.sys says telnet (comm type 2) with handle -1: the board hands the door no socket",
        "remedy: KIOSKA_COM1=tcp:127.0.0.1:PORT"}},
  });
}

// Runs without RunCases because the door's standard input must be redirected to a pty.
TEST(SetupCheck, NamesTheDoorSysComTrapWhenStandardInputIsAPty) {
  TempDir dir;
  WriteFile(dir / "DOOR.SYS", DoorSys("COM1:"));
  ts::PtyCallerLine caller;
  const std::string pty = ts::ShellQuote(caller.SlavePath());
  // The last "sh" becomes $0, leaving the door's command line in "$@". The exec puts the door in
  // the shell's place, so Wait sees the door's own exit code.
  DoorProcess door(
      {dir.path(), {"--check", "/NOLOG"}, {"KIOSKA_COM1="}, {"sh", "-c", "exec \"$@\" <" + pty, "sh"}, "", false});
  // Any nonzero code passes, as the state of /dev/ttyS0 depends on the machine that runs the test.
  EXPECT_NE(door.Wait(), 0);
  const std::string output = door.Output();
  EXPECT_NE(output.find("TRAP: DOOR.SYS says COM1: and KIOSKA_COM1 is unset, so the call takes /dev/ttyS0, while "
                        "standard input is a pty\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("remedy: KIOSKA_COM1=stdio"), std::string::npos) << output;
}

}  // namespace
