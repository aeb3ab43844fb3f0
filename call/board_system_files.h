// The sysop test: the board's node file names the directory of its system
// file, whose sysop level decides who is the sysop. Both records are read
// once per run, on the first question that finds them, and kept.
#pragma once

#include <cstdint>
#include <string>

namespace call {

// The two fields the door takes from the board's files.
struct HostSystemRecords {
  std::string systemPath;        // node file offset 18: length byte + up to 28
  std::uint16_t sysopLevel = 0;  // system file offset 15, little-endian
  bool loaded = false;
};

// True when the level's low 16 bits are at least the board's sysop level.
// Missing or unreadable board files make nobody the sysop. With DoorInfo read
// from DOOR32.SYS or DOOR.SYS (no board directory) IsSysopByDropFile answers
// instead.
bool IsSysop(const std::string& spitfirePath, std::int32_t securityLevel);

// The sysop of today's boards: the level is at least "/SYSOPLEVEL=N", or the
// file's sysop name (DOOR.SYS line 35) equals the caller's alias or full name,
// in any case.
struct DoorInfoRecord;
bool IsSysopByDropFile(const DoorInfoRecord& info, const std::string& sysopName, std::int32_t securityLevel);

// Reads both records; sets loaded only when both were read whole.
void LoadHostSystemFiles(const std::string& spitfirePath);

// For tests: what has been loaded, and a forgetting of it.
const HostSystemRecords& HostSystem();
void ForgetHostSystemForTest();

}  // namespace call
