// The download on a local call, in-process: the helpers as tables, the
// compressor from KIOS.DAT (real programs: cp, zip, false), the protocol
// menu's local answer, and the extract's bytes. Keys are typed when the
// prompt they answer has been shown (the door discards type-ahead before its
// questions); the time is a test clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ads/ad_files.h"
#include "call/caller_log.h"
#include "call/door_info.h"
#include "call/board_system_files.h"
#include "download/extract.h"
#include "download/transfer.h"
#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "tests/download/ad_fixture.h"
#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/local_call.h"
#include "tests/support/session.h"

namespace {

using testing_support::DownloadStartPrompt;
using testing_support::FileExists;
using testing_support::ProtocolPrompt;
using testing_support::ReadFile;
using testing_support::ScopedChdir;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DownloadHelpers, NumberWithCommas) {
  // The grouping stops after two commas, counted from the right, so 1234567890 keeps four digits
  // before the first one. The sign does not count as a digit: -999 gets no comma.
  const std::pair<std::int32_t, const char*> cases[] = {
      // clang-format off
      {0, "0"},          {999, "999"},           {1000, "1,000"},           {9876, "9,876"},
      {999999, "999,999"}, {1234567, "1,234,567"}, {1234567890, "1234,567,890"}, {-1, "-1"},
      {-1234, "-1,234"}, {-999, "-999"},
      // clang-format on
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(download::NumberWithCommas(n), text) << n;
}

// An empty file gives 0, and -1 means there is no file to send, which holds for a directory such
// as "." too. The names are relative, so the test directory must be the current one.
TEST(DownloadHelpers, FileSizeOf) {
  TempDir dir;
  ScopedChdir in(dir.path());
  WriteFile(dir / "big.txt", std::string(9876, 'x'));
  WriteFile(dir / "empty.txt", "");
  EXPECT_EQ(download::FileSizeOf("BIG.TXT"), 9876);  // found whatever its case
  EXPECT_EQ(download::FileSizeOf("empty.txt"), 0);
  EXPECT_EQ(download::FileSizeOf("missing.txt"), -1);
  EXPECT_EQ(download::FileSizeOf("."), -1);
}

TEST(DownloadHelpers, CompressorLines) {
  struct Case {
    const char* line1;
    const char* line2;
    int node;
    const char* program;
    const char* arguments;
    const char* output;
  };
  // The byte \x01 stands for the node number in the arguments and in the output name. The output
  // keeps 12 characters at most: on node 12, LONGERNAME\x01.ZIP grows to LONGERNAME12.ZIP and is
  // cut to LONGERNAME12. The arguments begin with the blanks that follow the first word. In these
  // literals the character after \x01 must not be a hex digit, or C++ would read it as part of the
  // escape.
  const Case cases[] = {
      {"pack -a ADS\x01.PAK ADS\x01.TXT", "ADS\x01.PAK", 2, "PACK", " -a ADS2.PAK ADS2.TXT", "ADS2.PAK"},
      {"zip -j ads\x01.zip ads\x01.txt", "ads\x01.zip", 12, "ZIP", " -j ads12.zip ads12.txt", "ads12.zip"},
      {"p\x01k x", "LONGERNAME\x01.ZIP", 12, "P\x01K", " x", "LONGERNAME12"},  // no replacement in the name
      {"zip", "", 1, "ZIP", "", ""},
      {"  zip  -q a", "a", 1, "ZIP", "  -q a", "a"},  // leading blanks: split at the word all the same
      {"", "", 1, "", "", ""},
      {"   ", "x", 1, "", "", "x"},
  };
  for (const Case& c : cases) {
    const download::CompressorCommand command = download::ParseCompressorLines(c.line1, c.line2, c.node);
    EXPECT_EQ(command.program, c.program) << c.line1;
    EXPECT_EQ(command.arguments, c.arguments) << c.line1;
    EXPECT_EQ(command.output, c.output) << c.line1;
  }
}

// X and Y share the sx command and B has sb; Y and B add -k before the file name.
TEST(DownloadHelpers, DszCommandLine) {
  EXPECT_EQ(download::DszCommandLine(1, 2400, 'Z', "ads1.txt"), "port 1 est 0 2400 sz ads1.txt");
  EXPECT_EQ(download::DszCommandLine(2, 38400, 'X', "ads1.txt"), "port 2 est 0 38400 sx ads1.txt");
  EXPECT_EQ(download::DszCommandLine(3, 9600, 'Y', "ADS1.ZIP"), "port 3 est 0 9600 sx -k ADS1.ZIP");
  EXPECT_EQ(download::DszCommandLine(4, 14400, 'B', "ADS1.ZIP"), "port 4 est 0 14400 sb -k ADS1.ZIP");
}

// Plays a caller who answers prompts: a test lists prompts and keys with Answer, and the clock's
// afterWait hook runs Type, which presses the keys once their prompt is in sent_. The table tests
// run SetUp and TearDown again for each row, besides the framework's own runs, so both must bear
// being called twice in a row.
class LocalDownload : public testing_support::LocalCallTest {
 protected:
  void SetUp() override {
    StartCall(2026, 12, 22);
    clock_.afterWait = [this](int) { Type(); };
    call::DoorInfo.nodeNumber = 1;
    call::DoorInfo.spitfirePath = dir_.path() + "/";
    call::DoorInfo.securityLevel = 10;
    call::ForgetHostSystemForTest();
    call::LogPath = dir_ / "CALLER.LOG";
    call::PortNumber = 0;
    ads::ResetCategories();
    // Must agree with nodeNumber 1 above: the compressor lines name the extract as ads\x01.txt,
    // which becomes ads1.txt on node 1.
    ads::ExtractFileName = "ads1.txt";
    ads::LastReadAdNumber = 1;
    download_test::WriteSmallDatabase(dir_.path());
    // dir_ lives as long as the test object, so the rows of a table share it. Without this, a
    // COPY1.TXT or an extract left by an earlier row could pass for the result of the next one,
    // and the log would grow from row to row.
    for (const char* name : {"CALLER.LOG", "ads1.txt", "KIOS.DAT", "ADS1.ZIP", "COPY1.TXT"}) {
      std::remove((dir_ / name).c_str());
    }
    script_.clear();
    next_ = seen_ = 0;
    sent_.clear();
  }
  void TearDown() override {
    LocalCallTest::TearDown();
    call::ForgetHostSystemForTest();
  }
  // keys are typed once prompt has been sent (after what earlier keys saw).
  void Answer(std::string prompt, std::string keys) { script_.emplace_back(std::move(prompt), std::move(keys)); }
  // Gives at most one answer per call, in script order. The search starts at seen_, just behind
  // the last prompt answered, so a prompt shown twice needs two entries, and an entry whose prompt
  // never comes holds back those after it. With the start prompt and then "the file [Y/n]? " in
  // the script, the second key is not pressed before the extract is done and the question is out.
  void Type() {
    if (next_ >= script_.size()) return;
    const std::size_t at = sent_.find(script_[next_].first, seen_);
    if (at == std::string::npos) return;
    seen_ = at + script_[next_].first.size();
    for (const char c : script_[next_].second) platform::PushBiosKey({static_cast<std::uint8_t>(c), 0});
    ++next_;
  }
  // Call it after SetUp, which sets the level back to 10. The same 50 goes into the board's files
  // and into the call, and with it the extract includes deleted ads.
  void MakeSysop() {
    testing_support::WriteBoardSystemFiles(dir_.path(), dir_.path() + "/", dir_.path(), 50);
    call::DoorInfo.securityLevel = 50;
  }
  // The log's lines without their blanks, with the times as hh:mm:ss.
  std::string Log() const {
    // A log that was never made and an empty one both give "", so a test can expect "" for nothing
    // logged. Only the eight blanks at the start of a line are removed; $1 puts back the line end
    // matched with them.
    std::string log = ReadFile(dir_ / "CALLER.LOG");
    if (log == "<missing>") return "";
    log = std::regex_replace(log, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
    return std::regex_replace(log, std::regex("(^|\n) {8}"), "$1");
  }
  // Runs DownloadAds; -1 when it returned, else the Halt code.
  int Download() {
    // The database, KIOS.DAT and the extract are all in dir_, and the extract's name has no path,
    // so the download must run with dir_ as the current directory.
    ScopedChdir in(dir_.path());
    return platform::HaltCaught([] { download::DownloadAds(); });
  }
  // A compressor that copies the extract, so the text stays behind.
  void CopyingCompressor() {
    // Needed where a test reads the extract after the download: the file sent is deleted at the
    // end, and here that is COPY1.TXT and not ads1.txt.
    download_test::WriteCompressorFile(dir_.path(), "cp ads\x01.txt COPY\x01.TXT", "COPY\x01.TXT");
  }

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> script_;
  std::size_t next_ = 0;
  std::size_t seen_ = 0;
};

TEST_F(LocalDownload, WholeDialogueAndExtractForACaller) {
  CopyingCompressor();
  Answer(DownloadStartPrompt, "\r");
  Answer("the file [Y/n]? ", "\r");
  EXPECT_EQ(Download(), -1);
  const std::string extract =
      download_test::ExpectedHeader() + download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3);
  EXPECT_EQ(ReadFile(dir_ / "ads1.txt"), extract) << "the extract stays after a compressed download";
  EXPECT_FALSE(FileExists(dir_ / "COPY1.TXT")) << "the file to send is deleted";
  // The whole dialogue is compared, so a changed blank or line end anywhere fails here. ENTER is
  // echoed as the answer it stands for, 1 and then Y. Ad 2 is deleted and is not among the records
  // shown. CP has two blanks after it: one joins the name and the arguments, the other begins the
  // arguments.
  EXPECT_EQ(sent_,
            "\r\n"
            "Press ENTER to extract all ads;\r\n"
            "Or specify the record number to extract from;\r\n"
            "\r\n"
            "Last ad you read was 1\r\n"
            "Enter an ad number [1..3]  <ENTER>=All Ads: 1"
            "\r\n\r\n"
            "\rExtracting record 1\rExtracting record 3"
            "\rThe ads have been placed in ads1.txt (" +
                download::NumberWithCommas(static_cast<std::int32_t>(extract.size())) +
                " bytes);\r\n\r\n"
                "Do you want to CP the file [Y/n]? Y\r\n"
                "CP  ads1.txt COPY1.TXT\r\n\r\n"
                "\r\nJohn, please choose a protocol.\r\n\r\n"
                "<X>modem, <Y>modem, Ymodem <B>atch, <Z>modem, (Q)uit\r\n" +
                ProtocolPrompt +
                "\r\n\r\nOOPS! - You are running local...\r\n\r\n"
                "\r\n"
                "\r\n\r\n\r\n");
  EXPECT_EQ(Log(),
            ".   User responded to compress: Y\r\n"
            ".   CP  ads1.txt COPY1.TXT\r\n"
            ".   CP completed at hh:mm:ss with return code: 0\r\n");
}

TEST_F(LocalDownload, TheSysopGetsDeletedAdsMarked) {
  MakeSysop();
  CopyingCompressor();
  Answer(DownloadStartPrompt, "\r");
  Answer("the file [Y/n]? ", "y");
  EXPECT_EQ(Download(), -1);
  EXPECT_EQ(ReadFile(dir_ / "ads1.txt"), download_test::ExpectedHeader() + download_test::ExpectedBlock(1) +
                                             download_test::ExpectedBlock(2) + download_test::ExpectedBlock(3));
}

TEST_F(LocalDownload, StartNumbers) {
  struct Case {
    const char* typed;
    std::string blocks;  // "" for an invalid start
  };
  // The valid numbers are 1 to 3, and blanks around a number do no harm. 0, 4 and 2x are refused,
  // which leaves a file with the header alone.
  const Case cases[] = {
      {"3", download_test::ExpectedBlock(3)},  // the last ad: one block
      {"2", download_test::ExpectedBlock(3)},  // a deleted start is skipped for a caller
      {" 1 ", download_test::ExpectedBlock(1) + download_test::ExpectedBlock(3)},
      {"   ", download_test::ExpectedBlock(3)},  // blanks start at the last ad
      {"-7", download_test::ExpectedBlock(3)},   // so does a negative number
      {"0", ""},
      {"4", ""},
      {"2x", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    CopyingCompressor();
    Answer(DownloadStartPrompt, std::string(c.typed) + "\r");
    // A refused start never shows this prompt, so the key stays in the script untyped and the next
    // SetUp drops it.
    Answer("the file [Y/n]? ", "Y");
    EXPECT_EQ(Download(), -1) << c.typed;
    EXPECT_EQ(ReadFile(dir_ / "ads1.txt"), download_test::ExpectedHeader() + c.blocks) << c.typed;
    if (c.blocks.empty()) {
      EXPECT_NE(sent_.find("\r\nYou specified an invalid record number!\r\n\r\n"), std::string::npos) << c.typed;
      EXPECT_EQ(sent_.find("placed in"), std::string::npos) << c.typed;
    }
    TearDown();
  }
}

// An empty KIOSKA.PTR (a converted board without ads) refuses every number,
// but blanks or a negative number are a valid start that extracts nothing:
// the header alone is written, offered and gone through to the end.
TEST_F(LocalDownload, NoAdsAtAll) {
  const std::pair<const char*, bool> cases[] = {{"   ", true}, {"-1", true}, {"1", false}, {"", false}};
  for (const auto& [typed, valid] : cases) {
    SetUp();
    // Must follow SetUp, which has just written the three ads again.
    WriteFile(dir_ / "KIOSKA.PTR", "");
    WriteFile(dir_ / "KIOSKA.DAT", "");
    CopyingCompressor();
    Answer(DownloadStartPrompt, std::string(typed) + "\r");
    Answer("the file [Y/n]? ", "Y");
    EXPECT_EQ(Download(), -1) << typed;
    EXPECT_EQ(ReadFile(dir_ / "ads1.txt"), download_test::ExpectedHeader()) << typed;
    EXPECT_NE(sent_.find("Enter an ad number [1..0]  <ENTER>=All Ads: "), std::string::npos) << typed;
    EXPECT_EQ(sent_.find("invalid record number") == std::string::npos, valid) << typed;
    // The text follows the empty line directly, with no "Extracting record" between, which shows
    // that no ad was taken.
    EXPECT_EQ(sent_.find("\r\n\r\n\rThe ads have been placed in ads1.txt (") != std::string::npos, valid) << typed;
    EXPECT_EQ(sent_.find("OOPS! - You are running local...") != std::string::npos, valid) << typed;
    TearDown();
  }
}

// The header is already in the file when the caller quits, and the file stays. The empty log shows
// that the compress question was not reached.
TEST_F(LocalDownload, QuitAtTheStartLeavesTheHeaderOnly) {
  CopyingCompressor();
  Answer(DownloadStartPrompt, "q\r");
  EXPECT_EQ(Download(), -1);
  EXPECT_EQ(ReadFile(dir_ / "ads1.txt"), download_test::ExpectedHeader());
  EXPECT_EQ(sent_.find("Extracting"), std::string::npos);
  EXPECT_EQ(Log(), "");
}

// With no compressor the extract itself is the file to send, so it is the one deleted at the end.
TEST_F(LocalDownload, WithoutCompressionNothingRemains) {
  Answer(DownloadStartPrompt, "\r");
  EXPECT_EQ(Download(), -1);
  EXPECT_FALSE(FileExists(dir_ / "ads1.txt"));
  EXPECT_EQ(sent_.find("Do you want to"), std::string::npos) << "no KIOS.DAT: no question";
  EXPECT_NE(sent_.find("OOPS! - You are running local...\r\n\r\n\r\n\r\n\r\n\r\n"), std::string::npos);
}

TEST_F(LocalDownload, CompressorOutcomes) {
  struct Case {
    const char* what;
    std::string line1;
    std::string line2;
    std::string keys;
    const char* sent;  // the name to send
    bool asked;
    const char* log;
  };
  const Case cases[] = {
      {"zip with the node number", "zip -q -j ADS\x01.ZIP ads\x01.txt", "ADS\x01.ZIP", "Y", "ADS1.ZIP", true,
       ".   User responded to compress: Y\r\n.   ZIP  -q -j ADS1.ZIP ads1.txt\r\n"
       ".   ZIP completed at hh:mm:ss with return code: 0\r\n"},
      {"a compressor that fails", "false -x", "ADS\x01.ZIP", "Y", "ads1.txt", true,
       ".   User responded to compress: Y\r\n.   FALSE  -x\r\n"
       ".   FALSE completed at hh:mm:ss with return code: 1\r\n"},
      {"a compressor that is not there", "nosuchpacker -a", "X.ZIP", "Y", "ads1.txt", true,
       ".   User responded to compress: Y\r\n.   NOSUCHPACKER  -a\r\n"
       ".   NOSUCHPACKER completed at hh:mm:ss with return code: 255\r\n"},
      {"the caller says no", "zip -j ADS\x01.ZIP ads\x01.txt", "ADS\x01.ZIP", "n", "ads1.txt", true,
       ".   User responded to compress: N\r\n"},
      {"a name to send that never appears", "true", "NEVER.ZIP", "Y", "ads1.txt", true,
       ".   User responded to compress: Y\r\n.   TRUE \r\n"
       ".   TRUE completed at hh:mm:ss with return code: 0\r\n"},
      {"no second line", "zip -j a b", "", "", "ads1.txt", false, ""},
      {"an empty first line", "", "ADS1.ZIP", "", "ads1.txt", false, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    ScopedChdir in(dir_.path());
    // OfferCompression is called directly here, with no extraction before it, so the test supplies
    // the file that zip packs.
    WriteFile(dir_ / "ads1.txt", "the extract\r\n");
    download_test::WriteCompressorFile(dir_.path(), c.line1, c.line2);
    Answer("the file [Y/n]? ", c.keys);
    std::string result;
    EXPECT_EQ(platform::HaltCaught([&] { result = download::OfferCompression("ads1.txt"); }), -1) << c.what;
    EXPECT_EQ(result, c.sent) << c.what;
    EXPECT_EQ(sent_.find("Do you want to ") != std::string::npos, c.asked) << c.what;
    EXPECT_EQ(Log(), c.log) << c.what;
    // Only the zip row sends ADS1.ZIP. Unpacking it shows that the archive holds the extract under
    // its own name, a step left out on a host without unzip.
    if (std::string(c.sent) == "ADS1.ZIP" && testing_support::HaveProgram("unzip")) {
      EXPECT_EQ(testing_support::RunCommand("cd '" + dir_.path() + "' && unzip -p ADS1.ZIP ads1.txt"),
                "the extract\r\n");
    }
    TearDown();
  }
}

}  // namespace
