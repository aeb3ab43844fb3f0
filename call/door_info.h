// The values of the call, read once from the board's door information file
// (one value per line, by position only), and the local-mode file that the
// door writes for itself when the sysop tries it without a board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace call {

struct DoorInfoRecord {
  std::int32_t userNumber = 0;
  std::string userName;     // up to 30
  std::string otherName;    // up to 30
  std::string welcomeName;  // up to 30
  std::int32_t baudRate = 0;
  std::uint8_t comPort = 0;  // 0 = local; forced to 0 when baudRate is 0
  std::int32_t timeLeft = 0;
  std::int32_t timeMidnight = 0;
  std::string spitfirePath;  // up to 80
  bool ansiGraphics = false;
  std::int32_t securityLevel = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t thisTime = 0;   // minutes granted for this call
  std::int32_t timeOn = 0;     // seconds after midnight the call began
  std::int32_t extraTime = 0;  // extra seconds
  bool sysopFlag = false;
  bool frontEndFlag = false;
  bool dteLock = false;
  std::uint16_t maxBaud = 0;
  bool otherFlag = false;
  std::uint8_t lastMessageArea = 0;
  std::uint8_t lastFileArea = 0;
  std::uint8_t nodeNumber = 0;
  std::int32_t downloadsPerDay = 0;
  std::int32_t downloadsToday = 0;
  std::int32_t dailyBytes = 0;
  std::int32_t bytesToday = 0;
  std::int32_t kUploaded = 0;
  std::int32_t kDownloaded = 0;
  std::string phoneNumber;  // up to 12
  std::string city;         // up to 30
};

// The call's values; filled once by SetUpDoor, then only read.
extern DoorInfoRecord DoorInfo;

// The caller's line: 0 = local call, 1..4 = COM1..COM4; set from the door
// information.
extern std::uint8_t PortNumber;

// A number line: optional leading blanks, an optional sign, decimal digits
// (or "$" and hexadecimal digits after the sign), nothing after the digits.
// No value when the line is not such a number or does not fit in 32 bits.
std::optional<std::int32_t> ParseNumberLine(const std::string& line);

// A name as the door keeps it: control characters (below 32, and 127)
// dropped, then cut to width, so no name read from a drop file can carry a
// terminal sequence into an ad, a screen or the log.
std::string NameText(const std::string& line, std::size_t width);

// The drop file formats the door reads (call/drop_files.h has the two new
// readers). A file named door32.sys or door.sys, in any case, is of that
// format; any other name is SFDOORS.DAT's.
enum class DropFile { SfDoors, Door32, DoorSys };
DropFile DropFileOf(const std::string& name);

// The format DoorInfo was read from; set by SetUpDoor.
extern DropFile DoorInfoFormat;

// A text file being read: the next line (empty once the file has ended) and
// whether it has ended.
struct LineSource {
  std::function<std::string()> readLine;
  std::function<bool()> atEnd;
};

// Reads the door information into info. Lines past the end read as empty, so
// their numbers are bad. onBadNumber runs with the field's label right after
// each bad number line, which becomes 0.
void ParseDoorInfo(DoorInfoRecord& info, const LineSource& file,
                   const std::function<void(const std::string& label)>& onBadNumber);

// Why a door information file cannot start a call, by the line it names: the
// first missing line, the caller's name that is empty (blanks and control
// characters aside), or DOOR32.SYS's handle that is no descriptor number.
// Each is found before any number of the file is read, so a refused file
// gives no bad-line reports.
struct DropFileFault {
  enum class Kind { None, MissingLine, EmptyName, BadHandle };
  Kind kind = Kind::None;
  int line = 0;
  std::string text;  // BadHandle: the line as read, control characters dropped
  explicit operator bool() const { return kind != Kind::None; }
};

// SFDOORS.DAT's lines 1 to 24 must be there; 25 on are optional.
constexpr int SfDoorsNeededLines = 24;

// The fault of a name line (1-based) of lines, if its name is empty.
DropFileFault EmptyNameFault(const std::vector<std::string>& lines, int line);

// SFDOORS.DAT's lines (without their line ends) checked, then read into info.
// On a fault info is left as it was.
DropFileFault ReadSfDoors(DoorInfoRecord& info, const std::vector<std::string>& lines,
                          const std::function<void(const std::string& label)>& onBadNumber);

// Writes the fixed local-mode file's 32 lines (without line ends).
std::vector<std::string> LocalModeLines(const std::string& position, const std::string& spitfirePath, bool ansi,
                                        std::int32_t secondsSinceMidnight, bool sysop, bool frontEnd, bool dteLock);

// The door information file's name: the "/DAT" value, else the newest of
// SFDOORS.DAT, SFMAIN.DAT, SFMESS.DAT and SFFILE.DAT in the current
// directory (earlier names win ties); when none of them exists, door32.sys,
// then door.sys (as their names are on disk); else SFDOORS.DAT.
std::string DoorInfoFileName();

// The board's directory for the local-mode file: "/P", then SFPATH, then the
// current directory when it holds SPITFIRE.EXE; with a closing backslash.
std::string FindSpitfirePath();

// The report of one bad number line (names SFDOORS.DAT whatever was read).
void ReportBadDoorInfo(const std::string& label);

// The report of a door information file that cannot start a call: two lines
// on the local screen and one for the sysop naming the file and the line. The
// program then ends, before any ad or caller file is opened, with code 8 for
// a handle that is no line (as for any line that cannot be had), else 1.
[[noreturn]] void ReportDropFileFault(const std::string& name, const DropFileFault& fault);

// The whole door information step: the local-mode file when KX is YES and
// "/L" is given, then the chosen file read into DoorInfo. A missing file ends
// the program (code 0) after its report. DOOR32.SYS's handle becomes COM1's
// line when KIOSKA_COM1 is unset.
void SetUpDoor();

}  // namespace call
