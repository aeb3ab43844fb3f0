// kiocvt as a sysop runs it: the real binary in a fresh board directory,
// exact screen bytes, exact file bytes and the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ads/records.h"
#include "converter/convert.h"
#include "platform/core/runtime.h"
#include "platform/dos/host_calls.h"
#include "tests/support/files.h"
#include "tests/support/records_fixture.h"

namespace {

namespace ts = testing_support;
using converter::VersionThreeAd;
using converter::VersionThreeCaller;

struct Outcome {
  int exitCode = -1;
  std::string out;  // standard output: the converter's screen
  std::string err;
};

// Runs kiocvt with dir as its current directory. program is the file to run
// (the build's kiocvt unless a test copies it); asNobody drops root.
Outcome RunKiocvt(const std::string& dir, const std::string& program = KIOCVT_BIN, bool asNobody = false) {
  ts::TempDir capture;
  const std::string command = "cd '" + dir + "' && " +
                              (asNobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "") + "'" +
                              program + "' >'" + capture / "out" + "' 2>'" + capture / "err" + "'";
  const int status = std::system(command.c_str());
  Outcome o;
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = ts::ReadFile(capture / "out");
  o.err = ts::ReadFile(capture / "err");
  return o;
}

std::string Converted(int callers, int ads) {
  return "KIOCVT version 1.0 - Converts KIOSKA files from version 3 to version 4\n"
         "\n"
         // clang-format off
         "Converting the user file - Completed converting " + std::to_string(callers) + " records...\n"
         "Converting the data file - Completed converting " + std::to_string(ads) + " records...\n"
         // clang-format on
         "\n"
         "Your files have been converted - DO NOT run this program again\n"
         "Your old files are now named OKIOSKA.DAT and OKIOSKA.USR\n";
}

std::string IoErrorReport(const std::string& context, int code, const std::string& text) {
  return "\n" + context + "\nAn unexpected I/O error has occurred\n" + std::to_string(code) + ": " + text +
         "\nIO code of " + std::to_string(code) + " was returned\n";
}

common::PackedDateTime Day(int year, int month, int day) {
  return common::PackedDateTime::Pack({.year = year, .month = month, .day = day});
}

// What a version-3 ad of the sample fixture must become, built from the
// fixture's own values rather than from the converter.
ads::AdHeader ExpectedHeader(const VersionThreeAd& v3, std::int32_t firstLine) {
  ads::AdHeader h;
  h.deleted = v3.deleted;
  h.author = v3.author;
  h.entered = Day(v3.entered.year, v3.entered.month, v3.entered.day);
  h.changed = Day(v3.changed.year, v3.changed.month, v3.changed.day);
  h.reserved = v3.reserved;
  h.category = v3.category;
  h.title = v3.title;
  h.contact = v3.contact;
  h.firstLine = firstLine;
  h.lineCount = 10;
  h.keywords = v3.keywords;
  return h;
}

ads::CallerStats ExpectedCaller(const VersionThreeCaller& v3) {
  ads::CallerStats c;
  c.name = v3.name;
  c.lastVisit = Day(v3.lastVisit.year, v3.lastVisit.month, v3.lastVisit.day);
  c.lastRead = Day(v3.lastRead.year, v3.lastRead.month, v3.lastRead.day);
  c.timesAccessed = v3.timesAccessed;
  return c;
}

ads::AdTextLine Line(const std::string& text) {
  ads::AdTextLine line;
  line.text.Assign(text);
  return line;
}

TEST(Converter, EmptyFilesGiveEmptyFilesAndCountsZero) {
  ts::TempDir board;
  ts::WriteFile(board / "KIOSKA.DAT", "");
  ts::WriteFile(board / "KIOSKA.USR", "");
  const Outcome o = RunKiocvt(board.path());
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, Converted(0, 0));
  EXPECT_EQ(o.err, "");
  const std::map<std::string, std::string> want = {
      {"OKIOSKA.DAT", ""}, {"OKIOSKA.USR", ""}, {"KIOSKA.PTR", ""}, {"KIOSKA.DAT", ""}, {"KIOSKA.USR", ""}};
  EXPECT_EQ(ts::DirectorySnapshot(board.path()), want);
}

// Three ads (the first entered on 12 24 1994, the second using 3 of its 10
// lines, the third deleted) and twelve callers.
TEST(Converter, AdsAndCallersConvertFieldByField) {
  ts::TempDir board;
  std::vector<VersionThreeAd> v3ads = {ts::SampleVersionThreeAd(0), ts::SampleVersionThreeAd(1, 3),
                                       ts::SampleVersionThreeAd(2)};
  v3ads[0].entered = {12, 24, 1994, 4};
  v3ads[2].deleted = 1;
  std::vector<VersionThreeCaller> v3callers;
  for (int n = 0; n < 12; ++n) v3callers.push_back(ts::SampleVersionThreeCaller(n));
  const std::string oldAds = ts::VersionThreeAdFile(v3ads);
  const std::string oldCallers = ts::VersionThreeCallerFile(v3callers);
  ts::WriteFile(board / "KIOSKA.DAT", oldAds);
  ts::WriteFile(board / "KIOSKA.USR", oldCallers);

  const Outcome o = RunKiocvt(board.path());
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, Converted(12, 3));
  EXPECT_NE(o.out.find("Converting the user file - Completed converting 12 records...\n"), std::string::npos);

  std::vector<ads::AdHeader> headers;
  std::vector<ads::AdTextLine> lines;
  for (std::size_t k = 0; k < v3ads.size(); ++k) {
    headers.push_back(ExpectedHeader(v3ads[k], static_cast<std::int32_t>(10 * k)));
    for (const auto& text : v3ads[k].text) lines.push_back(Line(text.Value()));
  }
  std::vector<ads::CallerStats> callers;
  for (const auto& c : v3callers) callers.push_back(ExpectedCaller(c));
  EXPECT_EQ(ts::ReadFile(board / "KIOSKA.PTR"), ts::AdHeaderFile(headers));
  EXPECT_EQ(ts::ReadFile(board / "KIOSKA.DAT"), ts::AdTextFile(lines));
  EXPECT_EQ(ts::ReadFile(board / "KIOSKA.USR"), ts::CallerFile(callers));
  EXPECT_EQ(ts::ReadFile(board / "OKIOSKA.DAT"), oldAds);
  EXPECT_EQ(ts::ReadFile(board / "OKIOSKA.USR"), oldCallers);

  // The cases named by the format, read straight from the bytes.
  const std::string ptr = ts::ReadFile(board / "KIOSKA.PTR");
  ASSERT_EQ(ptr.size(), 3u * 296);
  EXPECT_EQ(ptr.substr(32, 4), std::string("\x00\x00\x98\x1D", 4));  // 14*512 + 12*32 + 24, time 0
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ads::GetLong(reinterpret_cast<const std::uint8_t*>(ptr.data()) + 296 * k + 227), 10u * k);
    EXPECT_EQ(ads::GetLong(reinterpret_cast<const std::uint8_t*>(ptr.data()) + 296 * k + 231), 10u);
  }
  EXPECT_EQ(ptr[0], 0);
  EXPECT_EQ(ptr[2 * 296], 1);  // the deleted ad stays deleted
  const std::string dat = ts::ReadFile(board / "KIOSKA.DAT");
  ASSERT_EQ(dat.size(), 30u * 76);
  for (int line = 3; line < 10; ++line) EXPECT_EQ(dat[76 * (10 + line)], 0) << line;  // 7 empty lines
  EXPECT_NE(dat[76 * 12], 0);

  // Run from elsewhere, the program leaves its own file alone.
  EXPECT_TRUE(ts::FileExists(KIOCVT_BIN));
}

// A damaged version-3 file converts safely: a partial last record is left
// out, a length byte above its capacity is clamped, a deleted flag other than
// 0 and 1 counts as deleted and is written 1.
TEST(Converter, DamagedVersionThreeRecordsConvertSafely) {
  ts::TempDir board;
  std::string oldAds = ts::VersionThreeAdFile({ts::SampleVersionThreeAd(0), ts::SampleVersionThreeAd(1)});
  oldAds[0] = 7;                    // deleted flag of ad 1
  oldAds[1] = char(200);            // author length, capacity 30
  oldAds[1056 + 50] = char(255);    // title length of ad 2, capacity 60
  oldAds += std::string(500, 'p');  // a partial third record
  std::string oldCallers = ts::VersionThreeCallerFile({ts::SampleVersionThreeCaller(0)});
  oldCallers[0] = char(99);             // name length, capacity 30
  oldCallers += std::string(100, 'q');  // one byte short of a second record
  ts::WriteFile(board / "KIOSKA.DAT", oldAds);
  ts::WriteFile(board / "KIOSKA.USR", oldCallers);

  const Outcome o = RunKiocvt(board.path());
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, Converted(1, 2));
  const std::string ptr = ts::ReadFile(board / "KIOSKA.PTR");
  ASSERT_EQ(ptr.size(), 2u * 296);
  EXPECT_EQ(ts::ReadFile(board / "KIOSKA.DAT").size(), 20u * 76);
  const auto* p = reinterpret_cast<const std::uint8_t*>(ptr.data());
  const ads::AdHeader first = ads::DecodeAdHeader(std::span<const std::uint8_t, 296>(p, 296));
  const ads::AdHeader second = ads::DecodeAdHeader(std::span<const std::uint8_t, 296>(p + 296, 296));
  EXPECT_EQ(first.deleted, 1);
  EXPECT_EQ(first.author.bytes[0], 30);
  EXPECT_EQ(first.author.Value(), std::string(oldAds.data() + 2, 30));
  EXPECT_EQ(second.deleted, 0);
  EXPECT_EQ(second.title.bytes[0], 60);
  const std::string usr = ts::ReadFile(board / "KIOSKA.USR");
  ASSERT_EQ(usr.size(), 78u);
  EXPECT_EQ(usr[0], 30);
  EXPECT_EQ(usr.substr(1, 30), oldCallers.substr(1, 30));
}

// Stops that change nothing, or only what the order of the run has done.
TEST(Converter, RefusalsAndRenameFailures) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;
    std::string out;
    std::map<std::string, std::string> after;
  };
  const std::string ad = ts::VersionThreeAdFile({ts::SampleVersionThreeAd(0)});
  const std::string caller = ts::VersionThreeCallerFile({ts::SampleVersionThreeCaller(0)});
  const std::string older = "older copy";
  const std::vector<Case> cases = {
      {"OKIOSKA.DAT already present",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"OKIOSKA.DAT", older}},
       IoErrorReport("Unable to rename KIOSKA.DAT", 5, "Access denied"),
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"OKIOSKA.DAT", older}}},
      {"already converted",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"KIOSKA.PTR", older}},
       IoErrorReport("KIOSKA.PTR exists - the files are already converted", 80, "File already exists"),
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"KIOSKA.PTR", older}}},
      {"already converted, the name in lower case",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"kioska.ptr", older}},
       IoErrorReport("KIOSKA.PTR exists - the files are already converted", 80, "File already exists"),
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"kioska.ptr", older}}},
      {"no KIOSKA.DAT",
       {{"KIOSKA.USR", caller}},
       IoErrorReport("Unable to rename KIOSKA.DAT", 2, "File not found"),
       {{"KIOSKA.USR", caller}}},
      {"no KIOSKA.USR: checked before KIOSKA.DAT is renamed",
       {{"KIOSKA.DAT", ad}},
       IoErrorReport("Unable to rename KIOSKA.USR", 2, "File not found"),
       {{"KIOSKA.DAT", ad}}},
      {"OKIOSKA.USR already present: checked before KIOSKA.DAT is renamed",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"OKIOSKA.USR", older}},
       IoErrorReport("Unable to rename KIOSKA.USR", 5, "Access denied"),
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}, {"OKIOSKA.USR", older}}},
      {"no version-3 files at all",
       {},
       "No version-3 files here (KIOSKA.DAT, KIOSKA.USR): there is nothing to convert\n" +
           IoErrorReport("Unable to rename KIOSKA.DAT", 2, "File not found"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::TempDir board;
    for (const auto& [name, bytes] : c.before) ts::WriteFile(board / name, bytes);
    const Outcome o = RunKiocvt(board.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(ts::DirectorySnapshot(board.path()), c.after);
  }
}

// The second rename failing after the checks passed (a host call made to
// fail here, as a disk error would) takes the first one back: the board
// keeps its version-3 files under their names.
TEST(Converter, ASecondRenameThatFailsAfterAllUndoesTheFirst) {
  ts::TempDir board;
  ts::WriteFile(board / "KIOSKA.DAT", ts::VersionThreeAdFile({ts::SampleVersionThreeAd(0)}));
  ts::WriteFile(board / "KIOSKA.USR", ts::VersionThreeCallerFile({ts::SampleVersionThreeCaller(0)}));
  const std::map<std::string, std::string> before = ts::DirectorySnapshot(board.path());
  ts::ScopedChdir here(board.path());
  platform::ScopedHostCallFailures failures;
  platform::FailHostCall(platform::HostCall::Rename, 2, EIO);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::HaltCaught([] { converter::RunConverter(); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(program_invocation_short_name) + ": Unable to rename KIOSKA.USR: Input/output error\n");
  EXPECT_EQ(ts::DirectorySnapshot(board.path()), before);
}

// Runs as an ordinary account (the tests run as root):
// - a directory it may not write: the first rename is denied, nothing changes;
// - a version-3 file it may not read: the renames happen, then the checked
//   open stops the run with the run-time error before anything is created;
// - read-only version-3 files (a restored backup) are only read: they convert.
TEST(Converter, Permissions) {
  const std::string ad = ts::VersionThreeAdFile({ts::SampleVersionThreeAd(0)});
  const std::string caller = ts::VersionThreeCallerFile({ts::SampleVersionThreeCaller(0)});
  struct Case {
    const char* name;
    mode_t dirMode, datMode, usrMode;
    int exitCode;
    std::string out, err;
    std::map<std::string, std::string> after;  // empty: not compared
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"directory not writable", 0755, 0644, 0644, 1,
       // clang-format on
       IoErrorReport("Unable to rename KIOSKA.DAT", 5, "Access denied"),
       "kiocvt: Unable to rename KIOSKA.DAT: Permission denied\n",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}}},
      // The conversion stops after the renames: they are taken back, so the
      // board is the version-3 board it was and a second run converts it.
      // clang-format off
      {"KIOSKA.USR not readable", 0777, 0644, 0200, 5, "",
       // clang-format on
       "kiocvt: OKIOSKA.USR: Permission denied (runtime error 5)\n",
       {{"KIOSKA.DAT", ad}, {"KIOSKA.USR", caller}}},
      {"read-only files", 0777, 0444, 0444, 0, Converted(1, 1), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::TempDir board;
    ts::WriteFile(board / "KIOSKA.DAT", ad);
    ts::WriteFile(board / "KIOSKA.USR", caller);
    ASSERT_EQ(chmod(board.path().c_str(), c.dirMode), 0);
    ASSERT_EQ(chmod((board / "KIOSKA.DAT").c_str(), c.datMode), 0);
    ASSERT_EQ(chmod((board / "KIOSKA.USR").c_str(), c.usrMode), 0);
    const Outcome o = RunKiocvt(board.path(), KIOCVT_BIN, /*asNobody=*/true);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    if (!c.after.empty()) {
      EXPECT_EQ(ts::DirectorySnapshot(board.path()), c.after);
    }
    EXPECT_EQ(ts::ReadFile(board / (c.exitCode != 0 ? "KIOSKA.DAT" : "OKIOSKA.DAT")), ad);
  }
}

// Copied into the board's directory and run there, as on DOS, the program
// deletes its own file after converting.
TEST(Converter, DeletesItsOwnFileOnlyWhenInTheCurrentDirectory) {
  ts::TempDir board;
  ts::WriteFile(board / "KIOSKA.DAT", "");
  ts::WriteFile(board / "KIOSKA.USR", "");
  std::filesystem::copy_file(KIOCVT_BIN, board / "KIOCVT");
  ASSERT_EQ(chmod((board / "KIOCVT").c_str(), 0755), 0);
  const Outcome o = RunKiocvt(board.path(), board / "KIOCVT");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, Converted(0, 0));
  EXPECT_FALSE(ts::FileExists(board / "KIOCVT"));

  // A link in the directory to a program elsewhere is not the program's file.
  ts::TempDir other;
  ts::WriteFile(other / "KIOSKA.DAT", "");
  ts::WriteFile(other / "KIOSKA.USR", "");
  std::filesystem::create_symlink(KIOCVT_BIN, other / "kiocvt");
  const Outcome linked = RunKiocvt(other.path(), other / "kiocvt");
  EXPECT_EQ(linked.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(other / "kiocvt"));
  EXPECT_TRUE(ts::FileExists(KIOCVT_BIN));
}

}  // namespace
