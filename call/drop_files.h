// The two drop files of today's Linux boards beside SFDOORS.DAT: DOOR32.SYS
// (11 lines) and DOOR.SYS (52 lines, of which the first 20 are needed). Each
// reader fills the same DoorInfoRecord as the SFDOORS.DAT reader, so nothing
// above the door information knows which file the call came from.
//
// What the two files lack is fixed: DteLock TRUE (the port opens at
// BaudRate), MaxBaud 38400, TimeMidnight, Uploads, Downloads and the
// optional lines 25 to 32 zero, SpitfirePath empty; TimeOn is the door's
// start and ExtraTime 0, so the minutes left count from now. A remote call
// whose file gives rate 0 runs at 38400 (a socket has no rate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "call/door_info.h"

namespace call {

// What a drop file says beyond DoorInfo.
struct DropFileExtras {
  // COM1's line when KIOSKA_COM1 is unset: DOOR32.SYS's inherited handle
  // ("fd:N", or "telnet:fd:N" for comm type 2); empty for none.
  std::string inheritedLine;
  // DOOR.SYS line 35: the caller with this name is the sysop.
  std::string sysopName;
};

// What SetUpDoor's reader found (empty for SFDOORS.DAT).
extern DropFileExtras DoorInfoExtras;

// The context a reader needs: the seconds since midnight at the door's
// start, whether KIOSKA_COMn names a line for port n (then it wins over the
// file's comm type and handle), and the bad-line report.
struct DropFileContext {
  std::int32_t startSecond = 0;
  std::function<bool(int port)> lineNamed;
  std::function<void(const std::string& label)> onBadNumber;
};

// The lines a reader needs at least.
constexpr int Door32Lines = 11;
constexpr int DoorSysNeededLines = 20;

// Each checks the file's lines (without their line ends) and reads them into
// info and extras. A fault (call/door_info.h) is the first missing line, the
// caller's name line when no name is left (DOOR32.SYS: the real name, which
// an empty alias falls back to), or DOOR32.SYS line 2 when the call would use
// a handle that is no descriptor number; info is then incomplete and must not
// be used.
DropFileFault ParseDoor32Sys(DoorInfoRecord& info, DropFileExtras& extras, const std::vector<std::string>& lines,
                             const DropFileContext& context);
DropFileFault ParseDoorSys(DoorInfoRecord& info, DropFileExtras& extras, const std::vector<std::string>& lines,
                           const DropFileContext& context);

}  // namespace call
