// Outside programs, in-process: the search along the current directory and
// PATH, the result numbers, the reports on the local screen and what the
// child is given (arguments without a shell, default signal dispositions,
// /dev/null streams when there is no sysop's terminal).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/video.h"
#include "system/run_program.h"
#include "tests/support/files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::ScopedChdir;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the program search, the argument splitter and the launcher against small scripts in a
// temporary tree with a current directory and two PATH directories. The fixture points PATH and
// the working directory into that tree and puts both back, since they belong to the whole process.
// What a child saw comes back through files it writes in the current directory; failures to start
// show on the text screen, which is read back as trimmed lines, and in the waits counted by a test
// clock.
std::string ScreenText() {
  std::string text;
  for (int y = 0; y < platform::ScreenRows; ++y) {
    std::string row;
    for (int x = 0; x < platform::ScreenColumns; ++x) row += static_cast<char>(platform::ScreenCell(x, y).character);
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  return text;
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetConsoleForTest();
    for (const char* d : {"cwd", "path1", "path2"}) mkdir((dir_ / d).c_str(), 0755);
    const char* old = std::getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    oldPath_ = old != nullptr ? old : "";
    // The system directories stay at the end so that the scripts can still find touch, readlink
    // and grep.
    setenv("PATH", (dir_ / "path1" + ":" + dir_ / "path2" + ":/usr/bin:/bin").c_str(), 1);
    chdir_ = std::make_unique<ScopedChdir>(dir_ / "cwd");
  }
  void TearDown() override {
    // Leaves the temporary tree before dir_ is destroyed.
    chdir_.reset();
    setenv("PATH", oldPath_.c_str(), 1);
    // The clocks are locals of the test bodies, so the pointer must not carry over into the next
    // test.
    platform::SetTestClock(nullptr);
  }
  // A file under dir_ ("cwd/DSZ.EXE"), executable unless told otherwise.
  void Program(const std::string& name, const std::string& body, bool executable = true) {
    WriteFile(dir_ / name, body);
    // The mode is set on every call, so a test can rewrite one name in a loop.
    chmod((dir_ / name).c_str(), executable ? 0755 : 0644);
  }
  TempDir dir_;
  std::string oldPath_;
  std::unique_ptr<ScopedChdir> chdir_;
};

TEST_F(RunProgramTest, SearchOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> executables;
    // A trailing slash asks for a directory of that name; other entries are written without the
    // execute bit.
    std::vector<std::string> others;  // present but not runnable
    std::string name;
    std::string found;  // under dir_, "" for none
  };
  // Without a full stop the extension is the outer loop and the directory the inner one: for DSZ,
  // .COM is tried in cwd, path1 and path2 before .EXE is tried in cwd. Case is ignored in
  // matching, but the result carries the spelling on disk.
  const Case cases[] = {
      {"a name with a full stop is searched under that name alone",
       {"cwd/dsz.com", "path2/DSZ.EXE"},
       {},
       "DSZ.EXE",
       "path2/DSZ.EXE"},
      {"a .COM anywhere on the path before a .EXE in the current directory",
       {"cwd/DSZ.EXE", "path2/dsz.com"},
       {},
       "DSZ",
       "path2/dsz.com"},
      {".EXE before the bare name", {"cwd/dsz", "path2/Dsz.Exe"}, {}, "DSZ", "path2/Dsz.Exe"},
      {"the bare name last, whatever its case", {"path2/dsz"}, {}, "DSZ", "path2/dsz"},
      {"the current directory before PATH", {"cwd/DSZ.COM", "path1/DSZ.COM"}, {}, "dsz", "cwd/DSZ.COM"},
      {"a file that is not executable does not count", {"path2/dsz.com"}, {"cwd/DSZ.COM"}, "DSZ", "path2/dsz.com"},
      {"a directory does not count", {"path2/dsz"}, {"cwd/DSZ/"}, "DSZ", "path2/dsz"},
      {"a full stop keeps the other names out", {"cwd/dsz", "cwd/dsz.com"}, {}, "DSZ.EXE", ""},
      {"nothing there", {}, {"path1/dsz.exe"}, "DSZ", ""},
  };
  for (const Case& c : cases) {
    // A fresh tree for each row keeps one row's files from answering the next. PATH holds just its
    // two directories, so programs installed on the host cannot match either.
    TempDir fresh;
    for (const char* d : {"cwd", "path1", "path2"}) mkdir((fresh / d).c_str(), 0755);
    setenv("PATH", (fresh / "path1" + ":" + fresh / "path2").c_str(), 1);
    ScopedChdir in(fresh / "cwd");
    for (const std::string& f : c.executables) {
      WriteFile(fresh / f, "#!/bin/sh\n");
      chmod((fresh / f).c_str(), 0755);
    }
    for (const std::string& f : c.others) {
      if (f.back() == '/') {
        mkdir((fresh / f).c_str(), 0755);
      } else {
        WriteFile(fresh / f, "#!/bin/sh\n");
      }
    }
    std::string found = sys::FindProgram(c.name);
    // A hit in the current directory may come back relative: "./DSZ.COM" is turned into the full
    // path of cwd/DSZ.COM before comparing.
    if (found.rfind("./", 0) == 0) found = fresh / ("cwd/" + found.substr(2));
    EXPECT_EQ(found, c.found.empty() ? "" : fresh / c.found) << c.what;
  }
}

TEST_F(RunProgramTest, ResultNumbers) {
  struct Case {
    const char* body;
    std::int32_t result;
  };
  // Exit codes keep to 0 through 255, so a death by signal stays distinct: 256 for SIGINT, 512 for
  // SIGTERM and SIGKILL alike.
  const Case cases[] = {
      {"exit 0", 0},          {"exit 3", 3},
      {"exit 255", 255},      {"kill -INT $$", 256},  // Ctrl-C with exit code 0
      {"kill -TERM $$", 512}, {"kill -KILL $$", 512},
  };
  for (const Case& c : cases) {
    Program("cwd/CHILD", std::string("#!/bin/sh\n") + c.body + "\n");
    EXPECT_EQ(sys::RunProgram("CHILD", ""), c.result) << c.body;
  }
}

TEST_F(RunProgramTest, MissingProgramIsReportedLocallyAndGives255) {
  platform::TestClock clock;
  clock.Set(2026, 12, 22, 12, 0, 0);
  platform::SetTestClock(&clock);
  // A child may also exit with 255, so the number alone does not prove the program was missing;
  // the screen report does.
  EXPECT_EQ(sys::RunProgram("NOSUCH", " port 1"), 255);
  const std::string stars(49, '*');
  // The expected text is 185 characters, which fits in the 200 searched, and position 0 pins it to
  // the top of the screen.
  EXPECT_EQ(ScreenText().substr(0, 200).find("\n" + stars +
                                             "\n Unable to find NOSUCH in your PATH!\n"
                                             " Request to run this program has been ignored!\n" +
                                             stars + "\n"),
            0u)
      << ScreenText();
  EXPECT_EQ(clock.waitedMs, 500);
}

TEST_F(RunProgramTest, StartFailuresAreReportedWithTheirDosCode) {
  platform::TestClock clock;
  clock.Set(2026, 12, 22, 12, 0, 0);
  platform::SetTestClock(&clock);
  struct Case {
    const char* body;
    std::int32_t result;
    const char* text;
  };
  // The first literal is split because "\x7FE" would take the E as another hex digit. The second
  // has no #! line, so a shell would run it but the kernel refuses it. In the third the script
  // exists and its interpreter does not, which gives 2 rather than the 255 of a program that was
  // not found.
  const Case cases[] = {
      {"\x7F"
       "ELF garbage that no kernel runs\n",
       11, " Dos Return Code of 11: Format invalid"},
      {"touch sh-ran\n", 11, " Dos Return Code of 11: Format invalid"},
      {"#!/nonexistent/interpreter\n", 2, " Dos Return Code of 2: File not found"},
  };
  for (const Case& c : cases) {
    // The report is expected at position 0, so each pass needs an empty screen, and the wait total
    // starts again from zero.
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetConsoleForTest();
    clock.waitedMs = 0;
    Program("path1/BROKEN", c.body);
    EXPECT_EQ(sys::RunProgram("BROKEN", ""), c.result) << c.body;
    const std::string stars(49, '*');
    EXPECT_EQ(ScreenText().find(stars + "\n Attempted to run BROKEN\n Passed control to " + dir_ / "path1/BROKEN" +
                                "\n" + c.text + "\n" + stars + "\n"),
              0u)
        << ScreenText();
    EXPECT_EQ(clock.waitedMs, 500);
  }
  EXPECT_FALSE(FileExists(dir_ / "cwd/sh-ran")) << "nothing may fall back to a shell";
}

TEST_F(RunProgramTest, ArgumentsReachTheChildWithoutAShell) {
  Program("cwd/ARGS", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.out\n");
  // Quotes group without being kept and may open inside a word, so d"e f"g becomes "de fg", while
  // a lone "" stays as an empty argument. Without a shell, $(touch pwned);x is merely split at its
  // space and the asterisk is not expanded.
  EXPECT_EQ(sys::RunProgram("ARGS", " -a   \"b  c\" d\"e f\"g \"\" $(touch pwned);x `id` *"), 0);
  EXPECT_EQ(ReadFile(dir_ / "cwd/args.out"), "[-a]\n[b  c]\n[de fg]\n[]\n[$(touch]\n[pwned);x]\n[`id`]\n[*]\n");
  EXPECT_FALSE(FileExists(dir_ / "cwd/pwned"));
}

TEST_F(RunProgramTest, SplitArguments) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {" port 1 est 0 2400 sz ads1.txt", {"port", "1", "est", "0", "2400", "sz", "ads1.txt"}},
      {"a\t b", {"a", "b"}},
      {"\"one arg\"", {"one arg"}},
      {"x\"\"y", {"xy"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  // Blank text gives no arguments at all, tabs separate as spaces do, and an unclosed quote runs
  // to the end of the text.
  for (const Case& c : cases) EXPECT_EQ(sys::SplitArguments(c.text), c.args) << c.text;
}

TEST_F(RunProgramTest, ChildStartsWithDefaultSignalsAndNullStreams) {
  // An ignored signal stays ignored across exec, whereas a handled one returns to its default, so
  // SIGPIPE would reach the child ignored unless it is reset.
  platform::InstallSignalHandlers();  // the door ignores SIGPIPE and handles SIGINT
  // SIGQUIT as the test was started with (a shell's background job has it
  // ignored): the door leaves it as it found it.
  struct sigaction quitBefore {};
  sigaction(SIGQUIT, nullptr, &quitBefore);
  // Inside the command substitution $$ still names the script's own shell, so readlink sees the
  // streams the child was started with and not the substitution's pipe.
  Program("cwd/PROBE",
          "#!/bin/sh\n"
          "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
          "echo \"$s\" > streams.out\n"
          // The shell blocks signals around its own forks; grep, exec'd in
          // its place, shows what the program was started with.
          "exec grep -E '^Sig(Ign|Blk)' /proc/self/status > signals.out\n");
  EXPECT_EQ(sys::RunProgram("PROBE", ""), 0);
  // Signals 1..31; the C library keeps its own two real-time signals above
  // them ignored in every child it spawns.
  const std::string signals = ReadFile(dir_ / "cwd/signals.out");
  // Two lines of 25 characters: an 8-character label with its tab, 16 hex digits and a line break.
  // The masks therefore start at 8 and at 25 + 8 = 33. Signal n is bit n - 1, so 0x7FFFFFFF keeps
  // signals 1 to 31. The size is asserted because the substr calls below depend on it.
  ASSERT_EQ(signals.size(), 50u) << signals;
  EXPECT_EQ(std::stoull(signals.substr(8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << signals;
  EXPECT_EQ(std::stoull(signals.substr(33, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << signals;
  EXPECT_EQ(ReadFile(dir_ / "cwd/streams.out"), "/dev/null\n/dev/null\n/dev/null\n");
  // The door's own dispositions are back once the child has ended.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, quitBefore.sa_handler);
}

}  // namespace
