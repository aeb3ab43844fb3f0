#include "door/setup_check.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ads/board_lock.h"
#include "call/caller_log.h"
#include "call/command_line.h"
#include "call/door_info.h"
#include "call/drop_files.h"
#include "call/board_system_files.h"
#include "common/program_info.h"
#include "common/text.h"
#include "platform/core/runtime.h"
#include "platform/core/system_log.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_runtime.h"
#include "platform/lines/line_check.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/local_output.h"
#include "system/shared_files.h"
#include "terminal/caller_charset.h"

namespace door {
namespace {

// What the call would end with when its line cannot be had: the serial
// driver's answer for a port with no UART.
constexpr int NoLineCode = 8;
// A trap leaves a call that runs, but not as the sysop meant it.
constexpr int TrapCode = 1;

int result = 0;
// A problem the call would live with (its log going elsewhere) gives the
// exit code only when nothing would end the call.
int softResult = 0;
int problems = 0;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Item(const std::string& what, const std::string& value) { Say("  " + what + ": " + value); }

void Problem(int code, const std::string& text, bool soft = false) {
  Say("  PROBLEM: " + text);
  ++problems;
  int& kept = soft ? softResult : result;
  if (kept == 0) kept = code;
}

void Trap(int callCode, const std::string& text, const std::string& remedy) {
  Say("  TRAP: " + text);
  Say("        remedy: " + remedy);
  ++problems;
  if (result == 0) result = callCode != 0 ? callCode : TrapCode;
}

void CheckSwitches() {
  Say("switches:");
  for (const std::string& a : platform::ProgramArguments()) {
    if (!a.empty() && a[0] == '/' && !call::IsKnownSwitch(a)) Item("ignored", a + " is not a switch of the door");
  }
  const std::string facility = call::SwitchValue("/SYSLOG");
  if (!facility.empty() && !platform::SetSystemLogFacility(facility)) {
    Item("system log", "/SYSLOG=" + facility + " is not a facility: the call logs to user");
  }
  const std::string charset = call::SwitchValue("/CHARSET");
  if (terminal::ParseCharsetChoice(charset) == terminal::CharsetChoice::Unknown) {
    Problem(1, "/CHARSET=" + charset + " is not a character set: use CP437, UTF8 or AUTO");
  } else {
    Item("character set", charset.empty() ? "CP437 (the default)" : common::UpperCase(charset));
  }
}

void CheckCallerLog() {
  Say("caller log:");
  if (call::HasSwitch("/NOLOG")) {
    Item("log", "none (/NOLOG)");
    return;
  }
  const std::string name = call::SwitchValue("/LOG");
  if (name.empty()) {
    Problem(1, "/LOG= is missing: name the caller log, e.g. /LOG=/srv/bbs/callers.log, or give /NOLOG");
    return;
  }
  platform::HostName host;
  const int code = platform::ResolveDosName(name, host);
  if (code != 0) {
    Problem(code,
            name + ": its folder is missing: the call's lines would go to " +
                platform::MapDosName(call::FallbackLogName) + " instead",
            true);
  } else {
    Item("log", host.path + (host.exists ? "" : " (made at the first line)"));
  }
}

// The drop file's lines as they stand, for the traps and for where the name
// came from; empty when it cannot be read.
std::vector<std::string> RawLines(const std::string& name) {
  std::vector<std::string> lines;
  platform::TextFile file;
  sys::AssignShared(file, name);
  {
    platform::UncheckedIo unchecked;
    file.Reset();
    if (platform::IoResult() != 0) return lines;
    while (!file.Eof() && lines.size() < 64) lines.push_back(file.ReadLn());
    file.Close();
    (void)platform::IoResult();
  }
  return lines;
}

std::string Line(const std::vector<std::string>& lines, std::size_t n) {
  return n <= lines.size() ? common::TrimChar(lines[n - 1], 'B', ' ') : std::string();
}

std::string NameSource(call::DropFile format, const std::vector<std::string>& lines) {
  switch (format) {
    case call::DropFile::Door32:
      return Line(lines, 7).empty() ? "line 6, the real name (line 7, the alias, is empty)" : "line 7, the alias";
    case call::DropFile::DoorSys:
      return Line(lines, 36).empty() ? "line 10, the full name (line 36, the alias, is empty)" : "line 36, the alias";
    case call::DropFile::SfDoors: break;
  }
  return "line 2";
}

const char* FormatName(call::DropFile format) {
  switch (format) {
    case call::DropFile::Door32: return "DOOR32.SYS";
    case call::DropFile::DoorSys: return "DOOR.SYS";
    case call::DropFile::SfDoors: break;
  }
  return "SFDOORS.DAT";
}

// False when the call would have ended before it read the caller.
bool CheckDropFile(std::vector<std::string>& lines) {
  Say("drop file:");
  if (call::EnvValue("KX") == "YES" && call::HasSwitch("/L")) {
    Item("file", "local mode (/L with KX=YES): the call writes SFDOORS.DAT itself, with fixed values");
    return false;
  }
  const std::string name = call::DoorInfoFileName();
  const call::DropFile format = call::DropFileOf(name);
  Item("file", name + " (" + FormatName(format) + ")");
  const int code = platform::HaltCaught([] { call::SetUpDoor(); });
  lines = RawLines(name);
  if (code >= 0) {
    Problem(code, name + " cannot be read as the call reads it (above)");
    return false;
  }
  const call::DoorInfoRecord& info = call::DoorInfo;
  Item("caller", info.userName + " (" + NameSource(format, lines) + ")");
  Item("greeted as", info.welcomeName);
  Item("node", std::to_string(info.nodeNumber));
  Item("minutes", std::to_string(info.thisTime));
  Item("sysop", call::IsSysop(info.spitfirePath, info.securityLevel) ? "yes" : "no");
  Item("security level", std::to_string(info.securityLevel));
  Item("ANSI", info.ansiGraphics ? "yes" : "no");
  if (call::PortNumber == 0) {
    Item("call", "local (the sysop's keyboard and screen)");
  } else {
    Item("call", "remote on COM" + std::to_string(call::PortNumber) + " at " + std::to_string(info.baudRate));
  }
  return true;
}

void CheckLine() {
  const int port = call::PortNumber;
  if (port == 0) return;
  Say("line:");
  const platform::LineCheck line = platform::CheckLineSetting(port);
  const std::string named = platform::NamedLineSetting(port);
  Item("setting", line.setting + (named.empty() ? " (KIOSKA_COM" + std::to_string(port) + " is unset)" : ""));
  Item("form", line.form + (line.kind.empty() ? "" : ", " + line.kind));
  Item("telnet", line.telnet ? "yes" : "no");
  if (!line.tried) Item("connection", "not tried: connecting is the call's first step");
  if (!line.problem.empty()) Problem(NoLineCode, "COM" + std::to_string(port) + ": " + line.problem);
}

void CheckTraps(const std::vector<std::string>& lines) {
  const call::DropFile format = call::DoorInfoFormat;
  if (format == call::DropFile::Door32 && platform::NamedLineSetting(1).empty()) {
    const std::string commType = Line(lines, 1);
    const auto handle = call::ParseNumberLine(Line(lines, 2));
    if (commType == "0" && handle && *handle >= 0 && platform::DescriptorKind(*handle) == "a socket") {
      Trap(0,
           "door32.sys says a local call (comm type 0) but line 2 is an open socket (" + std::to_string(*handle) +
               "): the caller would see the sysop's screen on the door's standard output",
           "KIOSKA_COM1=stdio when the board relays the door's standard input and output, or KIOSKA_COM1=fd:" +
               std::to_string(*handle) + " when the door is to talk on that socket itself");
    }
    if (commType == "2" && handle && *handle == -1) {
      Trap(NoLineCode, "door32.sys says telnet (comm type 2) with handle -1: the board hands the door no socket",
           "KIOSKA_COM1=tcp:127.0.0.1:PORT for a board that listens for the door to connect back, or "
           "KIOSKA_COM1=stdio for one that relays the door's standard input and output");
    }
  }
  if (format == call::DropFile::DoorSys && call::PortNumber != 0) {
    const int port = call::PortNumber;
    const std::string com = "COM" + std::to_string(port);
    if (platform::NamedLineSetting(port).empty() && (platform::IsSocketOrPty(0) || platform::IsSocketOrPty(1))) {
      Trap(0,
           "DOOR.SYS says " + com + ": and KIOSKA_" + com + " is unset, so the call takes " +
               platform::PortLineSetting(port) + ", while standard input is " + platform::DescriptorKind(0),
           "KIOSKA_" + com + "=stdio when the board gives the caller on standard input and output");
    }
  }
}

void CheckBoardFiles() {
  Say("board files:");
  for (const char* name : {"KIOSKA.PTR", "KIOSKA.DAT", "KIOSKA.USR", "KIOSKA.PRO", "KIOSKA.ADD", "KIOS.DAT"}) {
    platform::DosSearch found;
    Item(name, platform::DosFindFirst(name, 0, found) == 0 ? "found (" + found.name + ")" : "not there");
  }
  platform::DosSearch marker;
  if (platform::DosFindFirst(ads::CompactionMarkerName, 0, marker) == 0) {
    Problem(ads::MaintenanceExitCode, "a compaction of the ads did not finish (KIOSKA.CMP): run kiocheck");
  }
}

}  // namespace

void RunSetupCheck() {
  platform::UseStdoutScreen();
  Say(std::string("kioska ") + common::ProjectVersion + ": the call's set-up, checked without opening the line");
  call::BuildCommandLine();
  CheckSwitches();
  CheckCallerLog();
  std::vector<std::string> lines;
  if (CheckDropFile(lines)) {
    CheckLine();
    CheckTraps(lines);
  } else if (!lines.empty()) {
    // A known trap may be why the file was refused: name its remedy.
    CheckTraps(lines);
  }
  CheckBoardFiles();
  if (result == 0) result = softResult;
  if (problems == 0) {
    Say("every check passed");
  } else {
    Say(std::to_string(problems) + (problems == 1 ? " problem" : " problems") + ": the call would end with code " +
        std::to_string(result));
  }
  platform::Halt(result);
}

}  // namespace door
