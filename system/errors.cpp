// Sections: the code tables; DosErrorText; the I/O result protocol.
#include "system/errors.h"

#include <array>

#include "common/alert_beep.h"
#include "common/text.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/local_output.h"

namespace sys {
namespace {

// One row covers the codes low..high; the first matching row wins.
struct ErrorRow {
  // Both ends belong to the row: a single code has low equal to high, and the row 37..49 answers
  // 13 codes.
  std::uint16_t low;
  std::uint16_t high;
  // Views a string literal, which lives until the program ends, so MessageOf can hand the view out
  // without copying it.
  std::string_view message;
};

// Shared by the rows 37..49, 73..79 and 81. Those codes therefore count as found and never reach
// the text for an unknown code.
constexpr std::string_view Reserved = "Reserved error code";

// DOS error numbers 0..88.
constexpr std::array DosRows{
    ErrorRow{0, 0, "No Error Occurred"},
    ErrorRow{1, 1, "Function number invalid"},
    ErrorRow{2, 2, "File not found"},
    ErrorRow{3, 3, "Path not found"},
    ErrorRow{4, 4, "Too many open files"},
    ErrorRow{5, 5, "Access denied"},
    ErrorRow{6, 6, "Handle invalid"},
    ErrorRow{7, 7, "Memory control blocks destroyed"},
    ErrorRow{8, 8, "Insufficient Memory"},
    ErrorRow{9, 9, "Memory block address invalid"},
    ErrorRow{10, 10, "Environment invalid"},
    ErrorRow{11, 11, "Format invalid"},
    ErrorRow{12, 12, "Access code invalid"},
    ErrorRow{13, 13, "Data Invalid"},
    ErrorRow{14, 14, "Unknown unit"},
    ErrorRow{15, 15, "Disk drive invalid"},
    ErrorRow{16, 16, "Attempted to remove current directory"},
    ErrorRow{17, 17, "Not same device"},
    ErrorRow{18, 18, "No more files"},
    ErrorRow{19, 19, "Write protected disk"},
    ErrorRow{20, 20, "Unknow unit"},
    ErrorRow{21, 21, "Drive not ready"},
    ErrorRow{22, 22, "Unknown command"},
    ErrorRow{23, 23, "Data error (CRC)"},
    ErrorRow{24, 24, "Bad request-structure length"},
    ErrorRow{25, 25, "Seek error"},
    ErrorRow{26, 26, "Unknown media type"},
    ErrorRow{27, 27, "Sector not found"},
    ErrorRow{28, 28, "Printer out of paper"},
    ErrorRow{29, 29, "Write fault"},
    ErrorRow{30, 30, "Read fault"},
    ErrorRow{31, 31, "General Failure!"},
    ErrorRow{32, 32, "Sharing violation"},
    ErrorRow{33, 33, "File-lock violation"},
    ErrorRow{34, 34, "Disk change invalid"},
    ErrorRow{35, 35, "FCB unavailable"},
    ErrorRow{36, 36, "Sharing buffer exceeded"},
    ErrorRow{37, 49, Reserved},
    ErrorRow{50, 50, "Unsupported Network Request"},
    ErrorRow{51, 51, "Remote machine not listening"},
    ErrorRow{52, 52, "Duplicate name on network"},
    ErrorRow{53, 53, "Network name not found"},
    ErrorRow{54, 54, "Network busy"},
    ErrorRow{55, 55, "Device no longer exists on network"},
    ErrorRow{56, 56, "NetBIOS command limit exceeded"},
    ErrorRow{57, 57, "Error in network adapter hardware"},
    ErrorRow{58, 58, "Incorrect response from network"},
    ErrorRow{59, 59, "Unexpected network error"},
    ErrorRow{60, 60, "Remote adapter incompatible"},
    ErrorRow{61, 61, "Print queue full"},
    ErrorRow{62, 62, "Not enough room for print file"},
    ErrorRow{63, 63, "Print file was deleted"},
    ErrorRow{64, 64, "Network name deleted"},
    ErrorRow{65, 65, "Network name denied"},
    ErrorRow{66, 66, "Incorrect network device type"},
    ErrorRow{67, 67, "Network name not found"},
    ErrorRow{68, 68, "Network name limit exceeded"},
    ErrorRow{69, 69, "NetBIOS session limit exceeded"},
    ErrorRow{70, 70, "Temporary pause"},
    ErrorRow{71, 71, "Network request not accepted"},
    ErrorRow{72, 72, "Print or disk redirection paused"},
    ErrorRow{73, 79, Reserved},
    ErrorRow{80, 80, "File already exists"},
    ErrorRow{81, 81, Reserved},
    ErrorRow{82, 82, "Cannot make directory"},
    ErrorRow{83, 83, "Fail on Int 24H (critical error)"},
    ErrorRow{84, 84, "Too many redirections"},
    ErrorRow{85, 85, "Duplicate redirection"},
    ErrorRow{86, 86, "Invalid password"},
    ErrorRow{87, 87, "Inavlid parameter"},
    ErrorRow{88, 88, "Net write fault"},
};

// Run-time file errors 100..162 and 240..255; both tables have them.
constexpr std::array FileRows{
    ErrorRow{100, 100, "Disk Read Error"},
    ErrorRow{101, 101, "Disk Write Error"},
    ErrorRow{102, 102, "File not assigned"},
    ErrorRow{103, 103, "File not opened"},
    ErrorRow{104, 104, "File not open for input"},
    ErrorRow{105, 105, "File not open for output"},
    ErrorRow{106, 106, "Invalid Numeric Format"},
    ErrorRow{144, 144, "Record length mismatch"},
    ErrorRow{145, 145, "Seek beyond end-of-file"},
    ErrorRow{150, 150, "Disk is write-protected"},
    ErrorRow{151, 151, "Unknown unit"},
    ErrorRow{152, 152, "Drive not ready"},
    ErrorRow{153, 153, "Unexpected end of file"},
    ErrorRow{154, 154, "Crc error in data"},
    ErrorRow{155, 155, "Bad drive request structure length"},
    ErrorRow{156, 156, "Disk seek error"},
    ErrorRow{157, 157, "Unknown media type"},
    ErrorRow{158, 158, "Sector not found"},
    ErrorRow{159, 159, "Printer out of paper"},
    ErrorRow{160, 160, "Device write fault"},
    ErrorRow{161, 161, "Device read fault"},
    ErrorRow{162, 162, "Hardware failure"},
    ErrorRow{240, 240, "Disk Write Error!"},
    ErrorRow{241, 241, "Directory is full"},
    ErrorRow{242, 242, "File Size overflow"},
    ErrorRow{243, 243, "Too many open files"},
    ErrorRow{255, 255, "File disappeared"},
};

// Run-time errors 200..209: the door's table only.
constexpr std::array RunTimeRows{
    ErrorRow{200, 200, "Division by zero"},
    ErrorRow{201, 201, "Range check error"},
    ErrorRow{202, 202, "Stack Overflow Error"},
    ErrorRow{203, 203, "Heap Overflow Error"},
    ErrorRow{204, 204, "Invalid pointer operation"},
    ErrorRow{205, 205, "Floating point overflow"},
    ErrorRow{206, 206, "Floating point underflow"},
    ErrorRow{207, 207, "Invalid floating point operation"},
    ErrorRow{208, 208, "Overlay manager not installed"},
    ErrorRow{209, 209, "Overlay file read error"},
};

// The trailing blanks are part of the texts.
constexpr std::string_view DoorUnknown = "Unknown error occurred - save number! ";
// Under the converter's table this also answers 200..209, because MessageOf skips RunTimeRows
// there.
constexpr std::string_view ConverterUnknown = "Unknown I/O error occurred ";

// Read at each lookup and not stored with a result, so a change by UseErrorTable also alters the
// text FailureReason falls back on, not only DosErrorText.
ErrorTable activeTable = ErrorTable::Door;
// Written by TakeIoResult alone; it starts false, so LastIoFailed answers false until a failed
// result has been taken.
bool lastIoFailed = false;

// A template because the three tables differ in length. The pointer leads into a table that lasts
// as long as the program. A code in a gap of the table, such as 107 in FileRows, gives nullptr,
// which tells the caller to try the next table.
template <std::size_t N>
const ErrorRow* Find(const std::array<ErrorRow, N>& rows, std::uint16_t code) {
  for (const ErrorRow& row : rows) {
    if (code >= row.low && code <= row.high) return &row;
  }
  return nullptr;
}

// Tries the tables in turn, each only when the one before had no row. Their codes do not overlap,
// so the order does not change the answer. Code 203 is in neither DosRows nor FileRows: the door's
// table then gives "Heap Overflow Error", the converter's its unknown text. Rows added later must
// keep the ranges apart, or the earlier table hides the later one.
std::string_view MessageOf(std::uint16_t code) {
  const ErrorRow* row = Find(DosRows, code);
  if (row == nullptr) row = Find(FileRows, code);
  if (row == nullptr && activeTable == ErrorTable::Door) row = Find(RunTimeRows, code);
  if (row != nullptr) return row->message;
  return activeTable == ErrorTable::Door ? DoorUnknown : ConverterUnknown;
}

}  // namespace

void UseErrorTable(ErrorTable table) { activeTable = table; }

std::string DosErrorText(std::uint16_t code) { return common::NumberText(code) + ": " + std::string(MessageOf(code)); }

// The other functions here reach the pending result only through this one, which keeps
// lastIoFailed in step with it. Code that calls platform::IoResult itself, as
// system/shared_files.cpp does, leaves lastIoFailed as it was.
IoOutcome TakeIoResult() {
  IoOutcome outcome;
  // Kept in the outcome at once, since the flag and the text are both derived from it and a second
  // IoResult call would find 0.
  outcome.code = static_cast<std::uint16_t>(platform::IoResult());
  lastIoFailed = outcome.code != 0;
  if (lastIoFailed) outcome.text = DosErrorText(outcome.code);
  return outcome;
}

bool OpenFailed() {
  // The outcome is dropped and only the flag survives, so a caller that needs the code or its text
  // must call TakeIoResult instead.
  TakeIoResult();
  return lastIoFailed;
}

// Takes nothing, so it can be asked repeatedly after one TakeIoResult or OpenFailed and gives the
// same answer until the next result is taken.
bool LastIoFailed() { return lastIoFailed; }

void ReportIoError(std::string_view context) {
  // Taken before any output, and held: the lines below and the reason for standard error all come
  // from this one outcome, whatever later I/O does to the pending result.
  const IoOutcome outcome = TakeIoResult();
  if (outcome.code == 0) return;
  platform::LocalScreenLine("");
  platform::LocalScreenLine(context);
  platform::LocalScreenLine("An unexpected I/O error has occurred");
  platform::LocalScreenLine(outcome.text);
  platform::LocalScreenLine("IO code of " + common::NumberText(outcome.code) + " was returned");
  common::AlertBeep();
  // The 1 is the program's exit code; the I/O code goes only into the reason. Control does not
  // come back from this call.
  StopForFailure(1, context, FailureReason(outcome.code));
}

std::string FailureReason(int code) {
  const platform::FileFailure& failure = platform::LastFileFailure();
  // The file layer's record may belong to an earlier failure, so it is used only when its code
  // equals the one asked about. Otherwise an old host reason would be given for a new error.
  if (failure.code == code) {
    std::string reason = platform::FileFailureReason(failure);
    // An empty reason from the file layer falls through to the table, so a matching record without
    // words still gets a text.
    if (!reason.empty()) return reason;
  }
  // The table's message alone: 2 gives "File not found", without the "2: " that DosErrorText puts
  // in front.
  return std::string(MessageOf(static_cast<std::uint16_t>(code)));
}

void StopForFailure(int code, std::string_view what, std::string_view why) {
  // Must come before Halt, which does not return; after it the line on standard error could not be
  // written.
  platform::ReportFailure(what, why);
  platform::Halt(code);
}

}  // namespace sys
