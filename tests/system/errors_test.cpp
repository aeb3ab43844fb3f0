// Error texts and the I/O result protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/local_output.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "system/errors.h"
#include "tests/support/files.h"

namespace {

// Checks the text that goes with an error code under two tables, and what becomes of the result a
// failed file operation leaves pending. The chosen table is state shared by the whole process, so
// tests that switch it end with Door selected again. The protocol tests first leave a result
// behind through an unchecked operation, then let OpenFailed, TakeIoResult or ReportIoError take
// it; taking clears it, so the order of calls matters. A test clock and a speaker tap make the
// waits and tones of a report countable.
struct TextCase {
  std::uint16_t code;
  const char* door;
  const char* converter;
};

// The trailing space is part of the text, since whole strings are compared.
constexpr const char* Other = "Unknown error occurred - save number! ";
constexpr const char* ConverterOther = "Unknown I/O error occurred ";

TEST(DosErrorText, DoorAndConverterTables) {
  // Many rows sit on the edges of ranges: 88 has a text and 89 falls back, 106 and 107 likewise,
  // then 209 and 210. The pair 255 and 256 shows that the code is not cut to a byte, or 256 would
  // read as 0. Codes 200, 204 and 209 are the rows where the two tables differ by more than their
  // fallback text.
  const TextCase cases[] = {
      {0, "No Error Occurred", "No Error Occurred"},
      {2, "File not found", "File not found"},
      {5, "Access denied", "Access denied"},
      {14, "Unknown unit", "Unknown unit"},
      {20, "Unknow unit", "Unknow unit"},
      {37, "Reserved error code", "Reserved error code"},
      {45, "Reserved error code", "Reserved error code"},
      {49, "Reserved error code", "Reserved error code"},
      {67, "Network name not found", "Network name not found"},
      {73, "Reserved error code", "Reserved error code"},
      {75, "Reserved error code", "Reserved error code"},
      {81, "Reserved error code", "Reserved error code"},
      {87, "Inavlid parameter", "Inavlid parameter"},
      {88, "Net write fault", "Net write fault"},
      {89, Other, ConverterOther},
      {99, Other, ConverterOther},
      {100, "Disk Read Error", "Disk Read Error"},
      {106, "Invalid Numeric Format", "Invalid Numeric Format"},
      {107, Other, ConverterOther},
      {143, Other, ConverterOther},
      {144, "Record length mismatch", "Record length mismatch"},
      {145, "Seek beyond end-of-file", "Seek beyond end-of-file"},
      {146, Other, ConverterOther},
      {150, "Disk is write-protected", "Disk is write-protected"},
      {162, "Hardware failure", "Hardware failure"},
      {163, Other, ConverterOther},
      {200, "Division by zero", ConverterOther},
      {204, "Invalid pointer operation", ConverterOther},
      {209, "Overlay file read error", ConverterOther},
      {210, Other, ConverterOther},
      {240, "Disk Write Error!", "Disk Write Error!"},
      {243, "Too many open files", "Too many open files"},
      {244, Other, ConverterOther},
      {255, "File disappeared", "File disappeared"},
      {256, Other, ConverterOther},
      {65535, Other, ConverterOther},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string prefix = std::to_string(c.code) + ": ";
    // Selected anew in each pass, because the pass before ended on Converter.
    sys::UseErrorTable(sys::ErrorTable::Door);
    EXPECT_EQ(sys::DosErrorText(c.code), prefix + c.door);
    sys::UseErrorTable(sys::ErrorTable::Converter);
    EXPECT_EQ(sys::DosErrorText(c.code), prefix + c.converter);
  }
  sys::UseErrorTable(sys::ErrorTable::Door);
}

// A file operation that failed with the code, run unchecked as the callers
// of the protocol run theirs.
void FailUnchecked(int code) {
  // The guard must still be alive when CompleteIo runs; a checked failure would halt the program
  // instead of staying pending.
  platform::UncheckedIo unchecked;
  platform::CompleteIo(code);
}

std::string ScreenRow(int row) {
  std::string text;
  for (int column = 0; column < platform::ScreenColumns; ++column) {
    text += static_cast<char>(platform::ScreenCell(column, row).character);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class IoProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFileRuntimeForTest();
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetConsoleForTest();
    clock.Set(1995, 3, 7, 12, 0, 0);
    platform::SetTestClock(&clock);
    platform::SetSpeakerTapForTest([this](int hz) { tones.push_back(hz); });
  }
  void TearDown() override {
    // The tap captures this fixture and the clock is a member of it, so both are unhooked before
    // the fixture is destroyed.
    platform::SetSpeakerTapForTest(nullptr);
    platform::SetTestClock(nullptr);
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetConsoleForTest();
    platform::ResetFileRuntimeForTest();
    sys::UseErrorTable(sys::ErrorTable::Door);
  }
  platform::TestClock clock;
  std::vector<int> tones;
};

TEST_F(IoProtocol, OpenFailedTakesTheResultOnce) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "THERE.DAT", "x");
  platform::RecordFile there(dir / "THERE.DAT", 1);
  {
    platform::UncheckedIo unchecked;
    there.Reset();
  }
  EXPECT_FALSE(sys::OpenFailed());
  EXPECT_FALSE(sys::LastIoFailed());

  platform::RecordFile missing(dir / "MISSING.DAT", 1);
  {
    platform::UncheckedIo unchecked;
    missing.Reset();
  }
  EXPECT_TRUE(sys::OpenFailed());
  // LastIoFailed repeats the outcome of the latest take without taking anything itself: true here,
  // false once the second OpenFailed has found a zero result.
  EXPECT_TRUE(sys::LastIoFailed());
  EXPECT_FALSE(sys::OpenFailed());  // the first call took it
  EXPECT_FALSE(sys::LastIoFailed());
}

TEST_F(IoProtocol, TakeIoResultGivesCodeAndText) {
  FailUnchecked(5);
  const sys::IoOutcome failed = sys::TakeIoResult();
  EXPECT_EQ(failed.code, 5);
  EXPECT_EQ(failed.text, "5: Access denied");
  EXPECT_TRUE(sys::LastIoFailed());
  const sys::IoOutcome none = sys::TakeIoResult();
  EXPECT_EQ(none.code, 0);
  // With nothing pending the text is empty, not the "0: No Error Occurred" that DosErrorText gives
  // for 0.
  EXPECT_EQ(none.text, "");
  EXPECT_FALSE(sys::LastIoFailed());
}

TEST_F(IoProtocol, ReportAfterSuccessShowsNothing) {
  const std::uint64_t before = platform::VideoGeneration();
  // HaltCaught gives -1 when the callable returns without halting, and otherwise the halt's exit
  // code.
  EXPECT_EQ(platform::HaltCaught([] { sys::ReportIoError("Creating SFDOORS.DAT"); }), -1);
  EXPECT_EQ(platform::VideoGeneration(), before);
  EXPECT_TRUE(tones.empty());
  EXPECT_EQ(clock.waits, 0);
}

TEST_F(IoProtocol, ReportShowsTheFailureBeepsAndEndsWithOne) {
  // The report starts with a line break: from row 3 its first text lands on row 4, and its four
  // lines leave the cursor on row 8.
  platform::SetCursor(0, 3);
  FailUnchecked(5);
  EXPECT_EQ(platform::HaltCaught([] { sys::ReportIoError("Creating SFDOORS.DAT"); }), 1);
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_EQ(ScreenRow(4), "Creating SFDOORS.DAT");
  EXPECT_EQ(ScreenRow(5), "An unexpected I/O error has occurred");
  EXPECT_EQ(ScreenRow(6), "5: Access denied");
  EXPECT_EQ(ScreenRow(7), "IO code of 5 was returned");
  EXPECT_EQ(platform::Cursor().row, 8);
  EXPECT_EQ(platform::Cursor().column, 0);
  EXPECT_EQ(tones, (std::vector<int>{800, 600, 0}));
  EXPECT_EQ(clock.waitedMs, 250);
  EXPECT_FALSE(sys::OpenFailed());  // the report took the result
}

TEST_F(IoProtocol, ConverterReportOnStandardOutput) {
  sys::UseErrorTable(sys::ErrorTable::Converter);
  platform::UseStdoutScreen();
  // Code 204 tells the tables apart: Door would name an invalid pointer operation, Converter has
  // only its fallback.
  FailUnchecked(204);
  ::testing::internal::CaptureStdout();
  const int code = platform::HaltCaught([] { sys::ReportIoError("Renaming KIOSKA.DAT"); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  // The space before the second line break of the fallback line comes from the text itself, as in
  // ConverterOther.
  EXPECT_EQ(out,
            "\nRenaming KIOSKA.DAT\nAn unexpected I/O error has occurred\n"
            "204: Unknown I/O error occurred \nIO code of 204 was returned\n");
}

}  // namespace
