// Text files: line ends when reading and writing, Ctrl-Z, appending at the
// append point (in 64 bits), and a plugged-in driver.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "platform/dos/host_calls.h"
#include "tests/platform/dos/files_test_util.h"
#include "tests/support/files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using TextFileTest = files_test::InTempDir;

std::vector<std::string> ReadAllLines(platform::TextFile& t) {
  std::vector<std::string> lines;
  t.Reset();
  while (!t.Eof()) lines.push_back(t.ReadLn());
  t.Close();
  return lines;
}

TEST_F(TextFileTest, LineEndsAndCtrlZWhenReading) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"For Sale\r\nWanted\r\n", {"For Sale", "Wanted"}},
      {"unix\nlines\n", {"unix", "lines"}},
      {"old mac\rlines\r", {"old mac", "lines"}},
      {"mixed\r\n\nend\r\rlast", {"mixed", "", "end", "", "last"}},
      {"one\r\ntwo\x1Athree\r\n", {"one", "two"}},  // Ctrl-Z ends the text
      {"\x1A", {}},
      {"", {}},
      {"no end at all", {"no end at all"}},
  };
  for (const Case& c : cases) {
    WriteFile("KIOSKA.PRO", c.bytes);
    platform::TextFile t("kioska.pro");
    EXPECT_EQ(ReadAllLines(t), c.lines) << c.bytes;
  }
}

TEST_F(TextFileTest, ReadLnKeepsAtMostMaxLengthAndSkipsTheRest) {
  WriteFile("KIOSKA.PRO", "A category name longer than twenty\r\nNext\r\n");
  platform::TextFile t("KIOSKA.PRO");
  t.Reset();
  EXPECT_EQ(t.ReadLn(20), "A category name long");
  EXPECT_EQ(t.ReadLn(20), "Next");
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.ReadLn(), "");  // at the end: empty, no error
  t.Close();
}

TEST_F(TextFileTest, WritingEndsLinesWithCrLf) {
  platform::TextFile t("ads1.txt");
  t.Rewrite();
  t.WriteLn("first");
  t.Write("second ");
  t.WriteLn("half");
  t.WriteLn();
  t.WriteLn(std::string(300, 'x'));  // longer than the buffer
  t.Close();
  EXPECT_EQ(ReadFile("ads1.txt"), "first\r\nsecond half\r\n\r\n" + std::string(300, 'x') + "\r\n");
}

TEST_F(TextFileTest, AppendGoesToTheAppendPoint) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"", "new\r\n"},
      {"line\r\n", "line\r\nnew\r\n"},
      {"line\r\n\x1A", "line\r\nnew\r\n"},  // the Ctrl-Z is overwritten
      {"a\x1A"
       "b\x1A"
       "c",
       "anew\r\n"},  // at the first Ctrl-Z of the block
      {std::string(200, 'y') + "\x1A", std::string(200, 'y') + "new\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile("CALLERS.LOG", c.before);
    platform::TextFile t("callers.log");
    t.Append();
    t.WriteLn("new");
    t.Close();
    EXPECT_EQ(ReadFile("CALLERS.LOG"), c.after) << c.before.substr(0, 20);
  }
}

TEST_F(TextFileTest, AppendToAMissingFileFailsAndCreatesNothing) {
  platform::TextFile t("NOLOG.LOG");
  platform::UncheckedIo unchecked;
  t.Append();
  EXPECT_EQ(platform::IoResult(), 2);
  EXPECT_FALSE(FileExists("NOLOG.LOG"));
  t.WriteLn("x");
  EXPECT_EQ(platform::IoResult(), 103);
  t.Close();
  EXPECT_EQ(platform::IoResult(), 103);
}

TEST_F(TextFileTest, AppendPointOfALogOver16MegabytesIsItsEnd) {
  // 16 MiB + 10 bytes of text with no Ctrl-Z: a 24-bit append point would
  // land 10 bytes into the file.
  const int fd = open("BIG.LOG", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (16 << 20) + 10), 0);
  close(fd);
  platform::TextFile t("BIG.LOG");
  t.Append();
  t.Write("tail");
  t.Close();
  const std::string data = ReadFile("BIG.LOG");
  ASSERT_EQ(data.size(), (16u << 20) + 14);
  EXPECT_EQ(data.substr(data.size() - 4), "tail");
  EXPECT_EQ(data.substr(10, 4), std::string(4, '\0'));
}

TEST_F(TextFileTest, FailuresFollowTheCheckingRule) {
  platform::ScopedHostCallFailures failures;
  platform::TextFile t("OUT.TXT");
  t.Rewrite();
  t.Write("abc");
  platform::FailHostCall(platform::HostCall::Write, 1, ENOSPC);
  EXPECT_EQ(platform::HaltCaught([&] { t.Close(); }), 101);  // the buffer's write-out
  EXPECT_EQ(t.mode, platform::TextMode::Closed);
  WriteFile("IN.TXT", "line\r\n");
  t.Assign("IN.TXT");
  platform::UncheckedIo unchecked;
  t.Reset();
  platform::FailHostCall(platform::HostCall::Read, 1, EIO);
  EXPECT_EQ(t.ReadLn(), "");
  EXPECT_EQ(platform::IoResult(), 100);
  t.WriteLn("no");
  EXPECT_EQ(platform::IoResult(), 105);
  t.Close();
  t.ReadLn();
  EXPECT_EQ(platform::IoResult(), 103);
}

// A driver of one character per call, on the raw handle calls, as a shared
// text driver is built: it counts the DOS reads and writes it makes.
int calls = 0;
int OneOpen(platform::TextFile& f) {
  f.bufferSize = 1;
  if (f.mode == platform::TextMode::Input) {
    f.inOut = [](platform::TextFile& g) {
      ++calls;
      std::size_t done = 0;
      const int code = platform::DosRead(g.handle, g.buffer.data(), 1, done);
      g.bufferPos = 0;
      g.bufferEnd = code == 0 ? done : 0;
      return 0;
    };
    return platform::DosOpen(f.name, 0x40, f.handle);
  }
  f.inOut = [](platform::TextFile& g) {
    ++calls;
    std::size_t done = 0;
    const int code = platform::DosWrite(g.handle, g.buffer.data(), g.bufferPos, done);
    g.bufferPos = 0;
    return code;
  };
  return platform::DosCreate(f.name, f.handle);
}

TEST_F(TextFileTest, APluggedDriverSeesEveryCharacter) {
  platform::TextFile t;
  t.Assign("SFDOORS.DAT");
  t.open = OneOpen;
  t.close = [](platform::TextFile& f) { return platform::DosClose(f.handle); };
  calls = 0;
  t.Rewrite();
  t.WriteLn("Sysop");
  EXPECT_EQ(calls, 7);  // each character reached DOS at once
  t.Close();
  EXPECT_EQ(ReadFile("SFDOORS.DAT"), "Sysop\r\n");
  calls = 0;
  t.Reset();
  EXPECT_EQ(t.ReadLn(), "Sysop");
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(calls, 8);  // 7 characters and the end of the file
  t.Close();
}

}  // namespace
