// The two drop files of today's boards, DOOR32.SYS and DOOR.SYS, read the
// way the door reads them (their lines through the run time's text file,
// then the file's reader) from a file of any bytes. A file too short names
// its first missing line, a refused one a line it has; any other fills a
// record for a caller with a name, in which every name fits
// its field, a local call has neither port nor rate and a remote one both,
// and an inherited line is a handle the line layer understands.
#pragma once

#include <cctype>
#include <vector>

#include "call/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

using DropFileReader = call::DropFileFault (*)(call::DoorInfoRecord&, call::DropFileExtras&,
                                               const std::vector<std::string>&, const call::DropFileContext&);

inline bool InheritedLineSound(const std::string& line) {
  std::string rest = line.rfind("telnet:", 0) == 0 ? line.substr(7) : line;
  if (rest.rfind("fd:", 0) != 0) return false;
  rest = rest.substr(3);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline void FuzzDropFile(const char* name, DropFileReader reader, int neededLines, const std::uint8_t* data,
                         std::size_t size) {
  EnterBoardDirectory();
  // The first byte says whether the board named a line for COM1 itself.
  const bool lineNamed = size > 0 && (data[0] & 1) != 0;
  WriteBoardFile(name, AsText(data, size));
  std::vector<std::string> lines;
  MustNotStop(name, [&] {
    platform::TextFile file(name);
    file.Reset();
    while (!file.Eof() && lines.size() < 64) lines.push_back(file.ReadLn());
    file.Close();
  });
  call::DoorInfoRecord info;
  call::DropFileExtras extras;
  call::DropFileContext context;
  context.startSecond = 43200;
  context.lineNamed = [lineNamed](int port) { return port == 1 && lineNamed; };
  context.onBadNumber = [](const std::string&) {};
  const call::DropFileFault fault = reader(info, extras, lines, context);
  const bool shortFile = static_cast<int>(lines.size()) < neededLines;
  if (fault.kind == call::DropFileFault::Kind::MissingLine) {
    Require(shortFile && fault.line == static_cast<int>(lines.size()) + 1, "a short file names the wrong missing line");
    return;
  }
  Require(!shortFile, "a short file was read");
  if (fault) {
    Require(fault.line >= 1 && fault.line <= static_cast<int>(lines.size()), "a fault names a line the file lacks");
    return;
  }
  Require(info.userName.find_first_not_of(' ') != std::string::npos, "a call for a caller with no name");
  Require(info.userName.size() <= 30 && info.welcomeName.size() <= 30 && info.otherName.size() <= 30 &&
              extras.sysopName.size() <= 30,
          "a name over 30 characters");
  Require((info.comPort == 0) == (info.baudRate == 0), "a call with a port and no rate, or a rate and no port");
  Require(info.dteLock && info.maxBaud == 38400, "the fixed line settings changed");
  Require(extras.inheritedLine.empty() || InheritedLineSound(extras.inheritedLine),
          "an inherited line the line layer cannot open: " + extras.inheritedLine);
  Require(extras.inheritedLine.empty() || !lineNamed, "the file's handle won over the board's line");
}

}  // namespace fuzz
