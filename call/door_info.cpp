/*
 * Turns the board's drop file into the DoorInfo record, with SetUpDoor driving the steps in a
 * fixed order. It may first write a local-mode file, then picks a file name, reads the lines into
 * memory and closes the file, and hands them to the parser for the format that the name implies.
 * Faults that rule out a call come back as a DropFileFault and end the program, while a bad number
 * is reported through a callback and reading goes on. The module's state is DoorInfo,
 * DoorInfoFormat and PortNumber, plus DoorInfoExtras for the two newer formats; PortNumber is
 * copied from the record last.
 */
#include "call/door_info.h"

#include <limits>

#include "call/command_line.h"
#include "call/drop_files.h"
#include "common/alert_beep.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_runtime.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"
#include "system/shared_files.h"

namespace call {

DoorInfoRecord DoorInfo;
std::uint8_t PortNumber = 0;
DropFile DoorInfoFormat = DropFile::SfDoors;

namespace {

// Serves decimal lines too: it gives 10 to 15 for letters, and the caller refuses a digit that is
// not below its base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string NameText(const std::string& line, std::size_t width) {
  std::string kept;
  for (const char c : line) {
    // The cast matters where char is signed: bytes from 128 up would otherwise be negative, fall
    // under 32 and be dropped from accented names.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) kept += c;
  }
  // Cutting comes after the dropping, so removed characters do not use up the width.
  return kept.substr(0, width);
}

DropFile DropFileOf(const std::string& name) {
  // The colon counts as a separator for drive-relative names: "C:door.sys" gives "DOOR.SYS" and so
  // DoorSys.
  const std::size_t slash = name.find_last_of("/\\:");
  const std::string base = common::UpperCase(slash == std::string::npos ? name : name.substr(slash + 1));
  if (base == "DOOR32.SYS") return DropFile::Door32;
  if (base == "DOOR.SYS") return DropFile::DoorSys;
  return DropFile::SfDoors;
}

std::optional<std::int32_t> ParseNumberLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < line.size() && line[i] == '$') {
    base = 16;
    ++i;
  }
  // Refuses an empty or blank line, a lone sign and a lone "$", none of which has a digit.
  if (i >= line.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < line.size(); ++i) {
    const int d = HexDigit(line[i]);
    // A blank after the digits fails here as well, so "12 " is no number, and neither is "1A"
    // without its "$".
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // A hexadecimal number may use all 32 bits (as $FFFFFFFF is -1).
    const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : 0x80000000LL;
    // Checking after each digit keeps value far from overflowing 64 bits, however long the line
    // is. The decimal limit is one above the largest positive number so that "-2147483648" gets
    // through; the same digits without the minus are refused after the loop.
    if (value > limit) return std::nullopt;
  }
  if (base == 16) {
    std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // Negating as unsigned avoids signed overflow for $80000000, which stays the lowest number;
    // "-$FFFFFFFF" gives 1.
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The format has no field names, so the order of the statements is the format: each helper call
// takes exactly one line, and moving, adding or removing one shifts the fields after it.
// LocalModeLines must keep the same order.
void ParseDoorInfo(DoorInfoRecord& info, const LineSource& file,
                   const std::function<void(const std::string& label)>& onBadNumber) {
  auto line = [&]() -> std::string { return file.readLine(); };
  auto text = [&](size_t n) { return line().substr(0, n); };
  auto name = [&]() { return NameText(line(), 30); };
  auto number = [&](const char* label) -> std::int32_t {
    std::optional<std::int32_t> v = ParseNumberLine(line());
    if (!v) {
      onBadNumber(label);
      return 0;
    }
    return *v;
  };
  // Looks at the first character alone: "TRUE" and "t" are true, while an empty line or one with a
  // leading blank is false.
  auto flag = [&]() {
    const std::string l = line();
    return !l.empty() && (l[0] == 'T' || l[0] == 't');
  };

  info.userNumber = number("UserNumber");
  info.userName = name();
  info.otherName = name();
  info.welcomeName = name();
  info.baudRate = number("Baud Rate");
  info.comPort = static_cast<std::uint8_t>(number("Com Port"));
  // Must follow both reads: the port's line is consumed even for a local call, or the time left
  // would be read from it.
  if (info.baudRate == 0) info.comPort = 0;
  info.timeLeft = number("Time Left");
  info.timeMidnight = number("Time Midnight");
  info.spitfirePath = text(80);
  info.ansiGraphics = flag();
  info.securityLevel = number("Security Level");
  info.uploads = number("Uploads");
  info.downloads = number("Downloads");
  info.thisTime = number("This time");
  info.timeOn = number("Time On");
  info.extraTime = number("Extra Time");
  info.sysopFlag = flag();
  info.frontEndFlag = flag();
  info.dteLock = flag();
  info.maxBaud = static_cast<std::uint16_t>(number("Max Baud"));
  info.otherFlag = flag();
  info.lastMessageArea = static_cast<std::uint8_t>(number("last message area"));
  info.lastFileArea = static_cast<std::uint8_t>(number("last file area"));
  info.nodeNumber = static_cast<std::uint8_t>(number("Node Number"));
  // The optional line 25: a file that ends after line 24 means one download.
  info.downloadsPerDay = file.atEnd() ? 1 : number("DLS_per_day");
  info.downloadsToday = number("dls_today");
  info.dailyBytes = number("daily bytes");
  info.bytesToday = number("bytes_today");
  info.kUploaded = number("k uploaded");
  info.kDownloaded = number("k downloaded");
  info.phoneNumber = text(12);
  info.city = text(30);
}

DropFileFault EmptyNameFault(const std::vector<std::string>& lines, int line) {
  // A line beyond the end counts as an empty name, so the index stays inside the vector for a
  // short file.
  const std::string name = line <= static_cast<int>(lines.size()) ? NameText(lines[line - 1], 30) : std::string();
  if (!common::TrimChar(name, 'B', ' ').empty()) return {};
  return {DropFileFault::Kind::EmptyName, line, ""};
}

DropFileFault ReadSfDoors(DoorInfoRecord& info, const std::vector<std::string>& lines,
                          const std::function<void(const std::string& label)>& onBadNumber) {
  // Missing lines are not read as empty, as they once were: that gave a run
  // of bad-line reports and then a call for a caller with no name, who got a
  // caller record.
  if (static_cast<int>(lines.size()) < SfDoorsNeededLines) {
    return {DropFileFault::Kind::MissingLine, static_cast<int>(lines.size()) + 1, ""};
  }
  if (DropFileFault fault = EmptyNameFault(lines, 2)) return fault;
  std::size_t next = 0;
  // Both functions share next by reference, so atEnd sees what readLine has consumed. The source
  // must not outlive this call.
  const LineSource source{[&]() { return next < lines.size() ? lines[next++] : std::string(); },
                          [&]() { return next >= lines.size(); }};
  ParseDoorInfo(info, source, onBadNumber);
  return {};
}

std::vector<std::string> LocalModeLines(const std::string& position, const std::string& spitfirePath, bool ansi,
                                        std::int32_t secondsSinceMidnight, bool sysop, bool frontEnd, bool dteLock) {
  auto tf = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  return {position.empty() ? "0" : position,
          "Sysop",
          "Sysop",
          "Sysop",
          "0",
          "0",
          "255",
          "999",
          spitfirePath,
          tf(ansi),
          "999",
          "0",
          "0",
          "255",
          std::to_string(secondsSinceMidnight),
          "0",
          tf(sysop),
          tf(frontEnd),
          tf(dteLock),
          "19200",
          "FALSE",
          "1",
          "1",
          "1",
          "2",
          "3",
          "4",
          "5",
          "6",
          "7",
          "(555) 555-0100",
          "Millbrook Hts, ST"};
}

std::string DoorInfoFileName() {
  const std::string chosen = SwitchValue("/DAT");
  // The given name is returned without looking for the file; SetUpDoor reports it if it cannot be
  // opened.
  if (!chosen.empty()) return chosen;
  auto stamp = [](const char* name, bool& exists) -> std::int32_t {
    platform::DosSearch search;
    exists = platform::DosFindFirst(name, 0, search) == 0;
    return exists ? static_cast<std::int32_t>(search.packedTime) : 0;
  };
  std::string name = "SFDOORS.DAT";
  bool exists = false;
  std::int32_t best = stamp("SFDOORS.DAT", exists);
  bool any = exists;
  for (const char* other : {"SFMAIN.DAT", "SFMESS.DAT", "SFFILE.DAT"}) {
    const std::int32_t s = stamp(other, exists);
    any = any || exists;
    // The strict comparison keeps the earlier name when two stamps are equal.
    if (exists && s > best) {
      best = s;
      name = other;
    }
  }
  if (any) return name;
  // Today's boards: the name as it is on disk, so the report shows it.
  for (const char* other : {"door32.sys", "door.sys"}) {
    platform::DosSearch search;
    if (platform::DosFindFirst(other, 0, search) == 0) return search.name;
  }
  return name;
}

std::string FindSpitfirePath() {
  std::string path = SwitchValue("/P");
  if (path.empty()) {
    // The entry named exactly SFPATH, as DOS's own lookup finds it.
    for (const std::string& entry : platform::EnvironmentBlock()) {
      if (entry.rfind("SFPATH=", 0) == 0) {
        path = entry.substr(7);
        break;
      }
    }
  }
  // Reached also when the exact entry exists but is empty. EnvValue ignores the case of the name,
  // so an entry such as "sfpath=c:\sf" is found here and its value upper-cased.
  if (path.empty()) path = common::UpperCase(EnvValue("SFPATH"));
  if (path.empty()) {
    platform::RecordFile exe;
    exe.Assign("SPITFIRE.EXE", 1);
    // The open is just a test that the file can be had here; nothing is read from it.
    if (sys::OpenWithRetry(exe, 1) == 0) {
      exe.Close();
      path = platform::DosCurrentDirectory();
    }
  }
  // The length test leaves a root such as "C:\" alone, and an empty path stays empty; "C:\SF"
  // becomes "C:\SF\".
  if (path.size() > 3 && path.back() != '\\') path += '\\';
  return common::TrimChar(path, 'B', ' ');
}

// Passed to the parsers as their bad-number callback. It returns, so one file can give several of
// these reports, each with its own pause.
void ReportBadDoorInfo(const std::string& label) {
  for (int i = 0; i < 3; ++i) common::AlertBeep();
  platform::LocalScreenLine("A problem occurred interpeting the SFDOORS.DAT file");
  platform::LocalScreenLine("This may be due to someone creating a \"non standard\" file!");
  platform::LocalScreenLine(label);
  platform::Delay(500);
}

namespace {

void WriteLocalModeFile() {
  platform::LocalScreenLine("<<<<<     Running this program locally     >>>>>");
  platform::TextFile file;
  sys::AssignShared(file, "SFDOORS.DAT");
  {
    // The guard's scope covers the create alone, and the outcome is then handled by ReportIoError
    // with its own message.
    platform::UncheckedIo unchecked;
    file.Rewrite();
  }
  sys::ReportIoError("Unable to create the file SFDOORS.DAT");
  const std::vector<std::string> lines =
      LocalModeLines(SwitchValue("/POS"), FindSpitfirePath(), HasSwitch("/ANSI"), common::SecondsSinceMidnight(),
                     HasSwitch("/SYSOP"), HasSwitch("/FRONTEND"), HasSwitch("/DTELOCK"));
  for (const std::string& line : lines) file.WriteLn(line);
  file.Close();
}

}  // namespace

void ReportDropFileFault(const std::string& name, const DropFileFault& fault) {
  const std::string line = "line " + std::to_string(fault.line);
  std::string problem = "is too short", detail = line + " is missing", why = "too short: " + detail;
  int code = 1;
  if (fault.kind == DropFileFault::Kind::EmptyName) {
    problem = "names no caller";
    detail = line + " is empty";
    why = problem + ": " + detail;
  } else if (fault.kind == DropFileFault::Kind::BadHandle) {
    problem = "gives no line";
    detail = line + " is no descriptor number";
    why = line + " (\"" + fault.text + "\") is no descriptor number";
    code = 8;
  }
  common::AlertBeep();
  platform::LocalScreenLine("The door information file " + name + " " + problem + ":");
  platform::LocalScreenLine(detail + ". Aborting program...");
  sys::StopForFailure(code, name, why);
}

namespace {

// The longest a drop file is read: DOOR.SYS's 52 lines and some to spare.
constexpr std::size_t MaxDropFileLines = 64;

std::vector<std::string> ReadDropFileLines(platform::TextFile& file) {
  std::vector<std::string> lines;
  while (!file.Eof() && lines.size() < MaxDropFileLines) lines.push_back(file.ReadLn());
  // Closed before any parsing, so a fault that ends the program later finds this file already
  // closed.
  file.Close();
  return lines;
}

DropFileFault ReadTodaysDropFile(const std::vector<std::string>& lines) {
  DropFileContext context;
  context.startSecond = common::SecondsSinceMidnight();
  context.lineNamed = [](int port) { return !platform::NamedLineSetting(port).empty(); };
  context.onBadNumber = ReportBadDoorInfo;
  DropFileFault fault = DoorInfoFormat == DropFile::Door32 ? ParseDoor32Sys(DoorInfo, DoorInfoExtras, lines, context)
                                                           : ParseDoorSys(DoorInfo, DoorInfoExtras, lines, context);
  if (!fault && !DoorInfoExtras.inheritedLine.empty()) platform::SetInheritedLine(1, DoorInfoExtras.inheritedLine);
  return fault;
}

}  // namespace

void SetUpDoor() {
  // Comes before the name is chosen, so that the new SFDOORS.DAT takes part in the search by time.
  // A "/DAT" value still wins over it.
  if (EnvValue("KX") == "YES" && HasSwitch("/L")) WriteLocalModeFile();
  const std::string name = DoorInfoFileName();
  platform::TextFile file;
  sys::AssignShared(file, name);
  int code = 0;
  {
    platform::UncheckedIo unchecked;
    file.Reset();
    // The result is fetched while the guard is still in force, and kept in code for the reports
    // below.
    code = platform::IoResult();
  }
  if (code != 0) {
    platform::LocalScreenLine("Unable to find " + name);
    platform::LocalScreenLine(sys::DosErrorText(static_cast<std::uint16_t>(code)));
    common::AlertBeep();
    // A failure, not a caller's leaving: the board sees the DOS number.
    sys::StopForFailure(code, name, sys::FailureReason(code));
  }
  // Must be set before the lines are parsed, since ReadTodaysDropFile picks its parser by it.
  DoorInfoFormat = DropFileOf(name);
  const std::vector<std::string> lines = ReadDropFileLines(file);
  const DropFileFault fault =
      DoorInfoFormat == DropFile::SfDoors ? ReadSfDoors(DoorInfo, lines, ReportBadDoorInfo) : ReadTodaysDropFile(lines);
  // Does not return on a fault, so PortNumber is set only from a record that was filled.
  if (fault) ReportDropFileFault(name, fault);
  PortNumber = DoorInfo.comPort;
  if (HasSwitch("/DEBUG")) platform::LocalScreenLine(common::UpperCase(name) + " processed!");
}

}  // namespace call
