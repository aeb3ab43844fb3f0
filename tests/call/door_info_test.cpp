// Reading the door information lines: number formats, short files, fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/door_info.h"

namespace {

// The value is compared when valid is true; in the other rows it is a filler 0.
struct NumberCase {
  const char* line;
  bool valid;
  std::int32_t value;
};

class NumberLines : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberLines, Parse) {
  const NumberCase& c = GetParam();
  std::optional<std::int32_t> v = call::ParseNumberLine(c.line);
  // ASSERT, not EXPECT: the test must stop here if a valid line gave no number, because *v below
  // would read an empty optional.
  ASSERT_EQ(v.has_value(), c.valid) << '"' << c.line << '"';
  if (c.valid) {
    EXPECT_EQ(*v, c.value) << c.line;
  }
}

// Blanks may lead but not trail, and a sign may stand before the $ of a hexadecimal number, so
// "-$10" is -16. Hexadecimal may fill all 32 bits, making $FFFFFFFF -1, while decimal 2147483648
// is refused as too large.
INSTANTIATE_TEST_SUITE_P(
    Formats, NumberLines,
    ::testing::Values(NumberCase{"2400", true, 2400}, NumberCase{"  2400", true, 2400}, NumberCase{"2400 ", false, 0},
                      NumberCase{"2400 BPS", false, 0}, NumberCase{"", false, 0}, NumberCase{"+", false, 0},
                      NumberCase{"-5", true, -5}, NumberCase{"+7", true, 7}, NumberCase{"$FF", true, 255},
                      NumberCase{"-$10", true, -16}, NumberCase{"$", false, 0}, NumberCase{"$FFFFFFFF", true, -1},
                      NumberCase{"2147483647", true, 2147483647}, NumberCase{"-2147483648", true, INT32_MIN},
                      NumberCase{"2147483648", false, 0}, NumberCase{"99999999999999999999", false, 0},
                      NumberCase{"12a", false, 0}));

// Both functions refer to the caller's vector and position, so these must outlive the source; pass
// a named vector, not a temporary. Reading past the end gives an empty string and leaves the
// position alone.
call::LineSource FromLines(const std::vector<std::string>& lines, size_t* pos) {
  return call::LineSource{[&lines, pos]() { return *pos < lines.size() ? lines[(*pos)++] : std::string(); },
                          [&lines, pos]() { return *pos >= lines.size(); }};
}

// A complete file has 32 lines, and index i is line i + 1. The tests below change lines by index
// (4 is the baud rate, 10 the security level, 23 the node), so adding or moving a line here breaks
// them.
std::vector<std::string> FullFile() {
  // clang-format off
  return {"12", "John Smith", "Johnny", "John", "2400", "2", "60", "0", "C:\\SF\\", "TRUE", "100", "0",
          "0", "45", "36000", "30", "FALSE", "f", "true", "19200", "FALSE", "1", "2", "3",
          "5", "0", "0", "0", "0", "0", "(555) 555-0100", "Millbrook Hts, ST"};
  // clang-format on
}

TEST(DoorInfo, FullFileFields) {
  std::vector<std::string> lines = FullFile();
  size_t pos = 0;
  call::DoorInfoRecord info;
  std::vector<std::string> bad;
  call::ParseDoorInfo(info, FromLines(lines, &pos), [&](const std::string& l) { bad.push_back(l); });
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(info.userName, "John Smith");
  EXPECT_EQ(info.baudRate, 2400);
  EXPECT_EQ(info.comPort, 2);
  EXPECT_TRUE(info.ansiGraphics);
  EXPECT_EQ(info.securityLevel, 100);
  EXPECT_EQ(info.thisTime, 45);
  EXPECT_EQ(info.timeOn, 36000);
  EXPECT_TRUE(info.dteLock);
  EXPECT_EQ(info.maxBaud, 19200);
  EXPECT_EQ(info.nodeNumber, 3);
  EXPECT_EQ(info.downloadsPerDay, 5);
  EXPECT_EQ(info.phoneNumber, "(555) 555-01");  // 12 characters kept
  EXPECT_EQ(info.city, "Millbrook Hts, ST");
}

TEST(DoorInfo, EndsAfterLine24) {
  std::vector<std::string> lines = FullFile();
  lines.resize(24);
  size_t pos = 0;
  call::DoorInfoRecord info;
  std::vector<std::string> bad;
  call::ParseDoorInfo(info, FromLines(lines, &pos), [&](const std::string& l) { bad.push_back(l); });
  EXPECT_EQ(info.downloadsPerDay, 1);
  EXPECT_EQ(bad, (std::vector<std::string>{"dls_today", "daily bytes", "bytes_today", "k uploaded", "k downloaded"}));
  EXPECT_EQ(info.phoneNumber, "");
}

TEST(DoorInfo, LocalCallAndLongNameAndBadLines) {
  std::vector<std::string> lines = FullFile();
  lines[1] = std::string(40, 'N');
  lines[4] = "0";           // baud 0: a local call
  lines[5] = "2";           // so the port becomes 0
  lines[10] = "100 ";       // trailing blank: bad
  lines[19] = "19200 BPS";  // bad
  // 259 is 0x103, so the low byte leaves node 3.
  lines[23] = "259";        // a byte keeps the low 8 bits
  size_t pos = 0;
  call::DoorInfoRecord info;
  std::vector<std::string> bad;
  call::ParseDoorInfo(info, FromLines(lines, &pos), [&](const std::string& l) { bad.push_back(l); });
  EXPECT_EQ(info.userName, std::string(30, 'N'));
  EXPECT_EQ(info.comPort, 0);
  // A bad number yields 0 and is reported by name, but parsing goes on: the node number further
  // down is still read.
  EXPECT_EQ(info.securityLevel, 0);
  EXPECT_EQ(info.maxBaud, 0);
  EXPECT_EQ(info.nodeNumber, 3);
  EXPECT_EQ(bad, (std::vector<std::string>{"Security Level", "Max Baud"}));
}

// This ties the writer to the parser: what LocalModeLines produces must read back with no bad
// line, so a change to the line order has to be made in both. The empty name passed first comes
// back as "Sysop", and 43200 as timeOn.
TEST(DoorInfo, LocalModeFileReadsBack) {
  std::vector<std::string> lines = call::LocalModeLines("", "C:\\SF\\", true, 43200, false, false, true);
  // The same count as a complete file, so the parser does not run out of lines and fall back on
  // its short-file handling.
  ASSERT_EQ(lines.size(), 32u);
  size_t pos = 0;
  call::DoorInfoRecord info;
  int bad = 0;
  call::ParseDoorInfo(info, FromLines(lines, &pos), [&](const std::string&) { ++bad; });
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(info.userNumber, 0);
  EXPECT_EQ(info.userName, "Sysop");
  EXPECT_EQ(info.baudRate, 0);
  EXPECT_EQ(info.comPort, 0);
  EXPECT_EQ(info.thisTime, 255);
  EXPECT_EQ(info.timeOn, 43200);
  EXPECT_EQ(info.securityLevel, 999);
  EXPECT_EQ(info.nodeNumber, 1);
  EXPECT_EQ(info.downloadsPerDay, 2);
  EXPECT_EQ(info.kDownloaded, 7);
  EXPECT_EQ(info.phoneNumber, "(555) 555-01");
}

}  // namespace
