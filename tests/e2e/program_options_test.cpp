// What every program answers before it reads or touches anything (--help,
// --version with the project's one version), kiocvt's refusal of any other
// argument, and the door's warning about a switch it does not know.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

namespace ts = testing_support;
using ts::ReadFile;
using ts::TempDir;
using ts::WriteFile;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

Outcome RunIn(const std::string& dir, const std::string& command) {
  TempDir capture;
  Outcome r;
  ts::RunCommand("cd " + ts::ShellQuote(dir) + " && " + command + " >" + capture / "out" + " 2>" + capture / "err",
                 &r.exitCode);
  r.out = ReadFile(capture / "out");
  r.err = ReadFile(capture / "err");
  return r;
}

// The version the package and the changelog carry.
std::string ChangelogVersion() {
  const std::string changelog = ReadFile(std::string(KIOSKA_SOURCE_DIR) + "/packaging/changelog");
  const std::size_t open = changelog.find('(');
  const std::size_t close = changelog.find(')');
  return changelog.substr(open + 1, close - open - 1);
}

struct Program {
  const char* name;     // as --version names it
  std::string command;  // how it is run
};

std::vector<Program> Programs() {
  const std::string build = KIOSKA_BUILD_DIR;
  return {{"kioska", ts::ShellQuote(build + "/kioska")},
          {"kiocvt", ts::ShellQuote(build + "/kiocvt")},
          {"kiocheck", ts::ShellQuote(build + "/kiocheck")},
          {"linecheck", ts::ShellQuote(build + "/tools/linecheck/linecheck")},
          {"board", ts::ShellQuote(std::string(KIOSKA_SOURCE_DIR) + "/tools/board/board")}};
}

// In a directory where each program would otherwise do its work (a board
// with version-3 files, no drop file, no log switch), --help and --version
// answer at once with 0 and change nothing; the version is the changelog's.
TEST(StandardOptions, EveryProgramAnswersHelpAndVersionTouchingNothing) {
  const std::string version = ChangelogVersion();
  ASSERT_FALSE(version.empty());
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    WriteFile(dir / "KIOSKA.DAT", std::string(300, 'x'));
    WriteFile(dir / "KIOSKA.USR", std::string(40, 'y'));
    const auto before = ts::DirectorySnapshot(dir.path());

    const Outcome v = RunIn(dir.path(), p.command + " --version");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, std::string(p.name) + " " + version + "\n");
    EXPECT_EQ(v.err, "");

    const Outcome h = RunIn(dir.path(), p.command + " --help");
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(h.out.find("--version"), std::string::npos) << h.out;
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(ts::DirectorySnapshot(dir.path()), before);
  }
}

TEST(Kiocvt, AnyOtherArgumentPrintsTheUsageAndTouchesNothing) {
  for (const char* args : {"--bogus", "-h", "convert", "/NOLOG", "--version-3"}) {
    SCOPED_TRACE(args);
    TempDir dir;
    WriteFile(dir / "KIOSKA.DAT", std::string(300, 'x'));
    WriteFile(dir / "KIOSKA.USR", std::string(40, 'y'));
    const auto before = ts::DirectorySnapshot(dir.path());
    const Outcome r = RunIn(dir.path(), ts::ShellQuote(KIOCVT_BIN) + " " + args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("kiocvt: unexpected argument ") + args + "\nUsage: kiocvt\n", 0), 0u) << r.err;
    EXPECT_EQ(ts::DirectorySnapshot(dir.path()), before);
  }
}

// An argument that starts with "/" and is no switch of the table is named on
// standard error, once, and the call goes on; the table's own matching
// decides, so a flag run together with another, a value and a different case
// are switches, and a longer name or a flag given a value is not.
TEST(UnknownSwitches, AreNamedOnStderrAndTheCallGoesOn) {
  TempDir dir;
  ts::WriteDoorInfo(dir.path(), ts::DoorInfoFile{});
  ts::DoorProcess door(
      {dir.path(),
       {"/NOLOG", "/BOGUS", "/nolabels", "/L/ANSI", "/LOGX", "/DEBUG=1", "/CHARSET=CP437", "/SYSLOG=user", "plain"},
       {}});
  ASSERT_TRUE(door.WaitFor(ts::PressAnyKey)) << door.Received();
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Output(),
            "kioska: /BOGUS: not a switch of the door, ignored\n"
            "kioska: /LOGX: not a switch of the door, ignored\n"
            "kioska: /DEBUG=1: not a switch of the door, ignored\n");
}

}  // namespace
