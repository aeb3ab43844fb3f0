#include "call/drop_files.h"

#include <algorithm>

#include "common/text.h"

namespace call {

// Filled along with DoorInfo for the two newer formats; an SFDOORS-style file leaves it at its
// defaults.
DropFileExtras DoorInfoExtras;

namespace {

constexpr std::int32_t SocketRate = 38400;

// The lines of one file, numbered from 1 as the boards document them.
class NumberedLines {
 public:
  NumberedLines(const std::vector<std::string>& lines, const DropFileContext& context)
      : lines_(lines), context_(context) {}
  std::string Text(int n) const { return n <= static_cast<int>(lines_.size()) ? lines_[n - 1] : std::string(); }
  std::int32_t Number(int n, const char* label) const {
    const std::optional<std::int32_t> v = ParseNumberLine(Text(n));
    if (v) return *v;
    context_.onBadNumber(label);
    return 0;
  }
  std::string Name(int n) const { return NameText(Text(n), 30); }
  // No fault when the file holds the first `needed` lines.
  DropFileFault FirstMissing(int needed) const {
    if (static_cast<int>(lines_.size()) >= needed) return {};
    return {DropFileFault::Kind::MissingLine, static_cast<int>(lines_.size()) + 1, ""};
  }

 private:
  const std::vector<std::string>& lines_;
  const DropFileContext& context_;
};

// The fields neither file has, and the call's clock.
void FillCommonFields(DoorInfoRecord& info, std::int32_t minutes, const DropFileContext& context) {
  // Wipes the whole record, so it has to run before the parser sets its own fields.
  info = DoorInfoRecord{};
  info.timeLeft = minutes;
  info.thisTime = minutes;
  info.timeOn = context.startSecond;
  info.extraTime = 0;
  info.dteLock = true;
  info.maxBaud = SocketRate;
}

// A remote call on port at the file's rate (38400 for 0).
void MakeRemote(DoorInfoRecord& info, int port, std::int32_t rate) {
  info.comPort = static_cast<std::uint8_t>(port);
  // A rate of 0 is replaced because elsewhere in the record it stands for a local call.
  info.baudRate = rate == 0 ? SocketRate : rate;
}

void MakeLocal(DoorInfoRecord& info) {
  info.comPort = 0;
  info.baudRate = 0;
}

// DOOR.SYS line 1, "COMn:" (COM0: a local call): n, or -1.
int ComLinePort(const std::string& line) {
  const std::string t = common::UpperCase(common::TrimChar(line, 'B', ' '));
  if (t.size() < 4 || t.rfind("COM", 0) != 0) return -1;
  std::string digits = t.substr(3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  // At most three digits are let through, so the conversion below cannot overflow. "COM1:" gives
  // 1, "COM:" has no digits left and gives -1, and "COM999:" passes here but fails the byte limit.
  if (digits.empty() || digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  // The record holds the port in a byte: a larger number is no port (it
  // would wrap to another one, 256 to a local call).
  const int port = std::stoi(digits);
  return port <= 255 ? port : -1;
}

// The blank alias of a board that keeps none is no alias.
bool Blank(const std::string& name) { return common::TrimChar(name, 'B', ' ').empty(); }

}  // namespace

DropFileFault ParseDoor32Sys(DoorInfoRecord& info, DropFileExtras& extras, const std::vector<std::string>& lines,
                             const DropFileContext& context) {
  const NumberedLines file(lines, context);
  if (DropFileFault fault = file.FirstMissing(Door32Lines)) return fault;
  const std::optional<std::int32_t> commTypeLine = ParseNumberLine(file.Text(1));
  const bool inherits = !context.lineNamed(1) && commTypeLine && (*commTypeLine == 1 || *commTypeLine == 2);
  // A handle that is no number used to become descriptor 0 (the bad-number
  // rule), so the door took its own standard input for the caller.
  const std::optional<std::int32_t> handleLine = ParseNumberLine(file.Text(2));
  if (inherits && (!handleLine || *handleLine < 0)) {
    return {DropFileFault::Kind::BadHandle, 2, NameText(file.Text(2), 20)};
  }
  if (Blank(file.Name(6)) && Blank(file.Name(7))) return {DropFileFault::Kind::EmptyName, 6, ""};
  extras = DropFileExtras{};
  const std::int32_t commType = file.Number(1, "Comm Type");
  const std::int32_t handle = inherits ? *handleLine : file.Number(2, "Comm Handle");
  const std::int32_t rate = file.Number(3, "Baud Rate");
  // Line 4, the board's name, is not used.
  const std::int32_t userNumber = file.Number(5, "UserNumber");
  const std::string realName = file.Name(6);
  const std::string alias = file.Name(7);
  const std::int32_t level = file.Number(8, "Security Level");
  const std::int32_t minutes = file.Number(9, "Time Left");
  const std::int32_t emulation = file.Number(10, "Emulation");
  const std::int32_t node = file.Number(11, "Node Number");

  FillCommonFields(info, minutes, context);
  info.userNumber = userNumber;
  info.welcomeName = realName;
  info.userName = Blank(alias) ? realName : alias;
  info.securityLevel = level;
  info.ansiGraphics = emulation >= 1;
  info.nodeNumber = static_cast<std::uint8_t>(node);
  if (context.lineNamed(1)) {
    MakeRemote(info, 1, rate);
  } else if (commType == 1 || commType == 2) {
    MakeRemote(info, 1, rate);
    extras.inheritedLine = std::string(commType == 2 ? "telnet:" : "") + "fd:" + std::to_string(handle);
  } else {
    if (commType != 0) context.onBadNumber("Comm Type");
    MakeLocal(info);
  }
  return {};
}

DropFileFault ParseDoorSys(DoorInfoRecord& info, DropFileExtras& extras, const std::vector<std::string>& lines,
                           const DropFileContext& context) {
  const NumberedLines file(lines, context);
  if (DropFileFault fault = file.FirstMissing(DoorSysNeededLines)) return fault;
  // The caller is the alias of line 36 where there is one, else line 10.
  if (Blank(file.Name(36)) && Blank(file.Name(10))) return {DropFileFault::Kind::EmptyName, 10, ""};
  extras = DropFileExtras{};
  int port = ComLinePort(file.Text(1));
  if (port < 0) {
    context.onBadNumber("Com Port");
    port = 0;
  }
  const std::int32_t rate = file.Number(2, "Baud Rate");
  const std::int32_t node = file.Number(4, "Node Number");
  const std::string fullName = file.Name(10);
  const std::string alias = file.Name(36);
  const std::int32_t level = file.Number(15, "Security Level");
  const std::int32_t minutes = file.Number(19, "Time Left");
  const std::string graphics = common::UpperCase(common::TrimChar(file.Text(20), 'B', ' '));

  FillCommonFields(info, minutes, context);
  // The alias names the caller, as DOOR32.SYS's does, so one board user is
  // one caller whichever file the board writes; the full name greets.
  info.userName = Blank(alias) ? fullName : alias;
  info.welcomeName = fullName;
  info.otherName = alias;
  info.securityLevel = level;
  info.ansiGraphics = graphics.rfind("GR", 0) == 0;
  info.nodeNumber = static_cast<std::uint8_t>(node);
  extras.sysopName = file.Name(35);
  if (port > 0) {
    MakeRemote(info, port, rate);
  } else if (context.lineNamed(1)) {
    MakeRemote(info, 1, rate);
  } else {
    MakeLocal(info);
  }
  return {};
}

}  // namespace call
