// The Debian package as a sysop receives it: its name, control fields and
// files, lintian's verdict, its manual pages as man shows them, and the door
// extracted from it running a whole remote call whose ZMODEM download finds
// the packaged protocol driver beside the door, with no driver on PATH.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/download/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/session.h"

namespace {

using testing_support::DoorProcess;
using testing_support::DownloadStartPrompt;
using testing_support::FileExists;
using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::RunReceiver;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::TransferBegins;
using testing_support::WriteFile;

// Strips whitespace from the end only. The cast matters because isspace is undefined for a
// negative char.
std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Version 1.2 on amd64 gives kioska_1.2_amd64.deb. The command's output ends in a newline, which
// untrimmed would land before ".deb".
std::string DebName() {
  return "kioska_" + std::string(KIOSKA_VERSION) + "_" + Trimmed(RunCommand("dpkg --print-architecture")) + ".deb";
}

std::string Deb() { return std::string(KIOSKA_PACKAGE_DIR) + "/" + DebName(); }

// The package's tree, extracted once for the whole test program.
const std::string& Extracted() {
  // The initialiser runs on the first call only, so a failed extraction is reported in whichever
  // test asks first.
  static TempDir* dir = [] {
    auto* d = new TempDir;
    int status = -1;
    RunCommand("dpkg-deb -x " + ShellQuote(Deb()) + " " + ShellQuote(d->path()), &status);
    EXPECT_EQ(status, 0);
    return d;
  }();
  return dir->path();
}

// A closing newline adds no empty last element, but blank lines inside are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Package, IsNamedAndDescribedAsDebianExpects) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  const std::string info = RunCommand("dpkg-deb --info " + ShellQuote(Deb()));
  const std::string field = RunCommand("dpkg-deb --field " + ShellQuote(Deb()) + " Version Package Section Recommends");
  EXPECT_EQ(field, "Version: " + std::string(KIOSKA_VERSION) + "\nPackage: kioska\nSection: comm\nRecommends: zip\n");
  const std::string depends = Trimmed(RunCommand("dpkg-deb --field " + ShellQuote(Deb()) + " Depends"));
  for (const char* needed : {"libc6", "libncursesw6", "libstdc++6", "lrzsz", "python3"}) {
    EXPECT_TRUE(std::regex_search(
        depends,
        std::regex(std::string("(^|, )") + std::regex_replace(needed, std::regex("\\+"), "\\+") + "( \\(|,|$)")))
        << needed << " in " << depends;
  }
  // A summary line, then an extended description of its own.
  const std::string description = RunCommand("dpkg-deb --field " + ShellQuote(Deb()) + " Description");
  const std::vector<std::string> lines = Lines(description);
  ASSERT_GE(lines.size(), 5u) << description;
  EXPECT_EQ(lines[0], "classified-ads door for bulletin-board systems");
  EXPECT_NE(description.find("\n .\n"), std::string::npos) << "two paragraphs";
  EXPECT_NE(info.find(" md5sums"), std::string::npos) << info;
}

TEST(Package, HoldsTheProgramsTheDriverTheGuidesAndThePages) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  struct Entry {
    std::string path;
    std::string mode;
  };
  std::vector<Entry> expected = {
      {"./usr/bin/kioska", "-rwxr-xr-x"},
      {"./usr/bin/kiocvt", "-rwxr-xr-x"},
      {"./usr/bin/kiocheck", "-rwxr-xr-x"},
      {"./usr/bin/linecheck", "-rwxr-xr-x"},
      {"./usr/bin/kioska-board", "-rwxr-xr-x"},
      {"./usr/lib/kioska/dsz", "-rwxr-xr-x"},
      {"./usr/lib/systemd/system/kioska-board.socket", "-rw-r--r--"},
      {"./usr/lib/systemd/system/kioska-board@.service", "-rw-r--r--"},
      {"./usr/share/doc/kioska/README.md", "-rw-r--r--"},
      {"./usr/share/doc/kioska/hosting.md", "-rw-r--r--"},
      {"./usr/share/doc/kioska/changelog.gz", "-rw-r--r--"},
      {"./usr/share/doc/kioska/copyright", "-rw-r--r--"},
      {"./usr/share/doc/kioska/examples/KIOS.DAT", "-rw-r--r--"},
      {"./usr/share/doc/kioska/examples/KIOSKA.PRO", "-rw-r--r--"},
      {"./usr/share/man/man1/kioska.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/kiocvt.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/kiocheck.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/kioska-board.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/linecheck.1.gz", "-rw-r--r--"},
  };
  std::set<std::string> want;
  for (const Entry& e : expected) want.insert(e.mode + " root/root " + e.path);

  std::set<std::string> got;
  for (const std::string& line : Lines(RunCommand("dpkg-deb --contents " + ShellQuote(Deb())))) {
    // "-rw-r--r-- root/root  1234 2026-12-25 00:10 ./usr/..."
    std::istringstream in(line);
    std::string mode, owner, size, day, time, path;
    in >> mode >> owner >> size >> day >> time >> path;
    if (mode[0] == 'd') {
      EXPECT_EQ(mode + " " + owner, "drwxr-xr-x root/root") << line;
      continue;
    }
    got.insert(mode + " " + owner + " " + path);
  }
  EXPECT_EQ(got, want);

  // The programs are stripped; the driver is the tree's own.
  for (const char* program : {"usr/bin/kioska", "usr/bin/kiocvt", "usr/bin/kiocheck", "usr/bin/linecheck"}) {
    const std::string kind = RunCommand("file -b " + ShellQuote(Extracted() + "/" + program));
    EXPECT_NE(kind.find(", stripped"), std::string::npos) << program << ": " << kind;
  }
  EXPECT_EQ(ReadFile(Extracted() + "/usr/lib/kioska/dsz"), ReadFile(std::string(KIOSKA_SOURCE_DIR) + "/tools/dsz"));
  EXPECT_EQ(ReadFile(Extracted() + "/usr/share/doc/kioska/copyright")
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  const std::string changelog = RunCommand("zcat " + ShellQuote(Extracted() + "/usr/share/doc/kioska/changelog.gz"));
  EXPECT_EQ(changelog.rfind("kioska (" + std::string(KIOSKA_VERSION) + ") ", 0), 0u) << changelog;
}

// The package's one version is every installed program's, the board's
// (written in at install) included.
TEST(Package, EveryProgramAnswersVersionWithThePackagesVersion) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  for (const char* program : {"kioska", "kiocvt", "kiocheck", "linecheck", "kioska-board"}) {
    int status = -1;
    const std::string out = RunCommand(ShellQuote(Extracted() + "/usr/bin/" + program) + " --version", &status);
    EXPECT_EQ(status, 0) << program;
    EXPECT_EQ(out, std::string(program) + " " + KIOSKA_VERSION + "\n");
  }
}

// The telnet service's units as systemd reads them. systemd-analyze checks
// that ExecStart's program exists on this machine, so the program's path
// becomes the extracted one in a copy; every other line is the package's.
TEST(Package, TheTelnetServiceUnitsPassSystemdsCheck) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  if (!testing_support::HaveProgram("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze (package systemd)";
  TempDir units;
  const std::string installed = Extracted() + "/usr/lib/systemd/system/";
  const std::string service = ReadFile(installed + "kioska-board@.service");
  ASSERT_NE(service.find("\nExecStart=/usr/bin/kioska-board "), std::string::npos) << service;
  WriteFile(units / "kioska-board.socket", ReadFile(installed + "kioska-board.socket"));
  WriteFile(units / "kioska-board@.service",
            std::regex_replace(service, std::regex("ExecStart=/usr/bin/"), "ExecStart=" + Extracted() + "/usr/bin/"));
  int status = -1;
  const std::string report = RunCommand("systemd-analyze verify --man=no " + ShellQuote(units / "kioska-board.socket") +
                                            " " + ShellQuote(units / "kioska-board@.service") + " 2>&1",
                                        &status);
  if (report.find("Failed to initialize manager") != std::string::npos ||
      report.find("System has not been booted with systemd") != std::string::npos) {
    GTEST_SKIP() << "systemd-analyze cannot run here: " << report;
  }
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "");
  // Each connection its own call on the socket; the board in /var/lib/kioska
  // as the package's system user.
  const std::string socketUnit = ReadFile(installed + "kioska-board.socket");
  EXPECT_NE(socketUnit.find("\nAccept=yes\n"), std::string::npos);
  for (const char* line : {"\nStandardInput=socket\n", "\nUser=kioska\n", "\nStateDirectory=kioska\n", " --inetd ",
                           " --data /var/lib/kioska "}) {
    EXPECT_NE(service.find(line), std::string::npos) << line;
  }
}

// The postinst makes the service's system user once, as Debian's network
// services do, and leaves an existing one alone.
TEST(Package, ItsPostinstMakesTheSystemUserOnce) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  TempDir control;
  int status = -1;
  RunCommand("dpkg-deb -e " + ShellQuote(Deb()) + " " + ShellQuote(control.path()), &status);
  ASSERT_EQ(status, 0);
  // A fake getent, adduser and install on PATH record what the script asks.
  TempDir bin;
  for (const char* tool : {"getent", "adduser", "install"}) {
    WriteFile(bin / tool, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " + ShellQuote(bin / "ran") +
                              "\n[ \"$0\" != " + ShellQuote(bin / "getent") + " ] || [ -e " + ShellQuote(bin / "user") +
                              " ]\n");
    chmod((bin / tool).c_str(), 0755);
  }
  const std::string run =
      "PATH=" + ShellQuote(bin.path()) + ":/usr/bin:/bin sh " + ShellQuote(control / "postinst") + " configure";
  RunCommand(run, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(ReadFile(bin / "ran").find("adduser --system --group --quiet --home /var/lib/kioska --no-create-home"),
            std::string::npos)
      << ReadFile(bin / "ran");
  WriteFile(bin / "user", "");
  WriteFile(bin / "ran", "");
  RunCommand(run, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(bin / "ran").find("adduser"), std::string::npos) << ReadFile(bin / "ran");
}

TEST(Package, LintianFindsNoError) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  int status = -1;
  const std::string report = RunCommand("lintian --fail-on error " + ShellQuote(Deb()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  // An error tag counts at the start of the report or right after a newline, not in the middle of
  // a line.
  EXPECT_FALSE(std::regex_search(report, std::regex("(^|\n)E: "))) << report;
}

// What Debian's hardening flags leave in a program: a stack canary, a
// relocation table made read-only before main, and position independence.
// Lintian's own checks of them report at the informational level.
TEST(Package, ProgramsAreHardened) {
#ifdef KIOSKA_SANITIZED
  GTEST_SKIP() << "a sanitized build has no fortified functions by design; the package is the plain build's";
#endif
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  const std::string report = RunCommand("lintian --display-info " + ShellQuote(Deb()) + " 2>&1");
  EXPECT_EQ(report.find("hardening-"), std::string::npos) << report;
  for (const char* program : {"usr/bin/kioska", "usr/bin/kiocvt", "usr/bin/kiocheck", "usr/bin/linecheck"}) {
    const std::string file = ShellQuote(Extracted() + "/" + program);
    const std::string headers = RunCommand("readelf -W --program-headers --dynamic " + file);
    EXPECT_NE(headers.find("GNU_RELRO"), std::string::npos) << program;
    EXPECT_TRUE(std::regex_search(headers, std::regex("FLAGS_1.*\\bNOW\\b"))) << program << headers;
    EXPECT_TRUE(std::regex_search(headers, std::regex("FLAGS_1.*\\bPIE\\b"))) << program;
    EXPECT_NE(RunCommand("readelf -W --dyn-syms " + file).find("__stack_chk_fail"), std::string::npos) << program;
  }
}

TEST(Package, ManualPagesShowWithoutWarnings) {
  ASSERT_TRUE(FileExists(Deb())) << Deb();
  for (const char* page : {"kioska", "kiocvt", "kiocheck", "kioska-board", "linecheck"}) {
    const std::string file = Extracted() + "/usr/share/man/man1/" + std::string(page) + ".1.gz";
    ASSERT_TRUE(FileExists(file)) << file;
    int status = -1;
    // The order of the redirections matters: stderr is first joined to the captured output, then
    // stdout alone is dropped. The other way round, both would be lost and errors would be empty
    // whatever man said.
    const std::string errors =
        RunCommand("MANWIDTH=80 man --warnings -l " + ShellQuote(file) + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(errors, "") << page;
    const std::string shown = RunCommand("MANWIDTH=80 man -l " + ShellQuote(file) + " 2>/dev/null");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"}) {
      // The newlines on both sides demand a heading alone on its line at the left margin; the same
      // word in running text does not count.
      EXPECT_NE(shown.find("\n" + std::string(section) + "\n"), std::string::npos) << page << ": " << section;
    }
    for (const std::string& line : Lines(shown)) {
      // Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary 10xxxxxx). A
      // hyphen stored as E2 80 90 counts once: E2 masks to C0, while 80 and 90 both mask to 80.
      const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(characters, 80) << page << ": " << line;
    }
  }
}

// The board's directory for a call of the extracted door: the small ad
// database and SFDOORS.DAT for COM1, nothing else.
class ExtractedDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    download_test::WriteSmallDatabase(board_.path());
    testing_support::WriteDoorInfo(board_.path(), testing_support::DoorInfoFile{});
    // recv takes what the receiver downloads. bin comes first on the door's PATH and stays empty
    // unless a test puts a decoy in it.
    mkdir((board_ / "recv").c_str(), 0755);
    mkdir((board_ / "bin").c_str(), 0755);
  }
  // The extracted door with PATH: board/bin (the test's decoys), then the
  // system's own directories.
  std::unique_ptr<DoorProcess> Start() {
    DoorProcess::Options o;
    o.dir = board_.path();
    o.program = Extracted() + "/usr/bin/kioska";
    // The slash binds tighter than the plus, so the full log path is built before "/LOG=" is put
    // in front of it.
    o.args = {"/LOG=" + board_ / "CALLER.LOG"};
    o.env = {"PATH=" + Path()};
    auto door = std::make_unique<DoorProcess>(o);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed start
    // the caller still gets the door object.
    EXPECT_TRUE(door->WaitFor(PressAnyKey));
    door->Send(" ");
    EXPECT_TRUE(door->WaitFor(MainMenuPrompt));
    return door;
  }
  // The door's environment and ExpectNoDriverOnPath both use this, so the directories checked are
  // the ones the door is given.
  std::string Path() const { return board_ / "bin" + ":/usr/bin:/bin"; }
  // D, all ads, ZMODEM: returns once the transfer is announced.
  static void ChooseZmodem(DoorProcess& door) {
    // Each key waits for its prompt. A failed ASSERT leaves only this helper, and the test itself
    // goes on.
    door.Send("D");
    ASSERT_TRUE(door.WaitFor(DownloadStartPrompt));
    door.Send("\r");
    ASSERT_TRUE(door.WaitFor(ProtocolPrompt));
    door.Send("Z");
    ASSERT_TRUE(door.WaitFor(TransferBegins));
  }
  // Back at the menu after the transfer: Q ends the call.
  static void Quit(DoorProcess& door) {
    // Searching on from the last transfer announcement keeps the menu prompt shown before the
    // download from ending the wait early.
    const std::size_t transfer = door.Received().rfind(TransferBegins);
    ASSERT_TRUE(door.WaitForAfter(transfer, MainMenuPrompt, 15000)) << door.Received();
    door.Send("Q");
    EXPECT_EQ(door.Wait(), 0) << door.Output();
  }
  // Returns the logged code as text, "0" for a clean transfer, or "" when the log has no such
  // line, so a missing entry cannot pass for success.
  std::string DszLine() const {
    const std::string log = ReadFile(board_ / "CALLER.LOG");
    std::smatch m;
    return std::regex_search(log, m, std::regex("DSZ completed at [0-9:]+ with DSZ code: ([0-9]+)")) ? m[1].str() : "";
  }
  // A decoy driver: it leaves its name in ran-NAME and ends with 0.
  void Decoy(const std::string& file, const std::string& name) {
    // The file receives the arguments the decoy was called with, so a test can check the command
    // line as well as the fact that it ran.
    WriteFile(file, "#!/bin/sh\necho \"$@\" > " + ShellQuote(board_ / ("ran-" + name)) + "\n");
    chmod(file.c_str(), 0755);
  }
  // Each test gets a fresh directory, but calls made within one test share it and find the files
  // of earlier calls.
  TempDir board_;
};

// No protocol driver under any name along PATH, so only the packaged one can
// serve the download.
void ExpectNoDriverOnPath(const std::string& path) {
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    DIR* d = opendir(dir.c_str());
    // A directory on PATH that cannot be opened is passed over.
    if (d == nullptr) continue;
    while (const dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Lower-cased so that DSZ.COM or Dsz.exe is caught too.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_TRUE(name != "dsz" && name != "dsz.com" && name != "dsz.exe") << dir << "/" << e->d_name;
    }
    closedir(d);
  }
}

TEST_F(ExtractedDoor, DownloadsOverZmodemWithThePackagedDriver) {
  ExpectNoDriverOnPath(Path());
  auto door = Start();
  // Marks where the download's output starts; the search for "Unable to find" then ignores
  // whatever the greeting showed.
  const std::size_t before = door->Received().size();
  ChooseZmodem(*door);
  EXPECT_EQ(RunReceiver(door->CallerFd(), board_ / "recv", {"rz", "-q", "-y"}), 0);
  Quit(*door);
  // The header and blocks 1 and 3, with no 2 between them; the file must match byte for byte.
  const std::string expected =
      download_test::ExpectedHeader() + download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3);
  EXPECT_EQ(ReadFile(board_ / "recv/ads1.txt"), expected);
  EXPECT_EQ(DszLine(), "0") << ReadFile(board_ / "CALLER.LOG");
  EXPECT_EQ(door->Received().find("Unable to find", before), std::string::npos);
}

// Where the packaged driver stands in the search: after the door's current
// directory, before PATH.
TEST_F(ExtractedDoor, TheDriverBesideTheDoorComesAfterTheCurrentDirectoryAndBeforePath) {
  {
    SCOPED_TRACE("a dsz on PATH");
    Decoy(board_ / "bin/dsz", "path");
    auto door = Start();
    ChooseZmodem(*door);
    EXPECT_EQ(RunReceiver(door->CallerFd(), board_ / "recv", {"rz", "-q", "-y"}), 0);
    Quit(*door);
    // Two proofs that the packaged driver ran: the decoy left no trace, and a file arrived, which
    // the decoy could not have sent.
    EXPECT_FALSE(FileExists(board_ / "ran-path"));
    EXPECT_TRUE(FileExists(board_ / "recv/ads1.txt"));
  }
  {
    SCOPED_TRACE("a DSZ.COM in the door's directory");
    // The decoy from the first part is still in bin, so the door now has all three places to
    // choose from.
    Decoy(board_ / "DSZ.COM", "here");
    auto door = Start();
    // No receiver is started, because this decoy sends nothing and ends at once.
    ChooseZmodem(*door);
    Quit(*door);
    // Only the start of the command line is fixed; what follows "sz " is left open.
    EXPECT_EQ(ReadFile(board_ / "ran-here").rfind("port 1 est 0 38400 sz ", 0), 0u) << ReadFile(board_ / "ran-here");
    EXPECT_FALSE(FileExists(board_ / "ran-path"));
  }
}

}  // namespace
