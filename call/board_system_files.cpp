#include "call/board_system_files.h"

#include <array>

#include "call/command_line.h"
#include "call/door_info.h"
#include "call/drop_files.h"
#include "common/short_string.h"
#include "common/text.h"
#include "platform/dos/file_runtime.h"
#include "system/shared_files.h"

namespace call {
namespace {

constexpr std::size_t HostRecordSize = 256;
constexpr std::size_t SystemPathOffset = 18;
constexpr std::size_t SysopLevelOffset = 15;

HostSystemRecords host;

// Opens the file under deny-none with retries and reads its first record
// whole; false when it is missing, busy past the retries or too short.
bool ReadFirstRecord(const std::string& name, std::array<std::uint8_t, HostRecordSize>& record) {
  platform::RecordFile file;
  file.Assign(name, HostRecordSize);
  if (sys::OpenWithRetry(file, HostRecordSize) != 0) return false;
  const int result = sys::ReadWithRetry(file, record.data());
  file.Close();
  return result == 0;
}

}  // namespace

void LoadHostSystemFiles(const std::string& spitfirePath) {
  std::array<std::uint8_t, HostRecordSize> node{};
  // The directory is used as given: it must end in a backslash.
  if (!ReadFirstRecord(spitfirePath + "SFNODE.DAT", node)) return;
  const std::string systemPath = common::ShortString<28>::DecodeFrom(node.data() + SystemPathOffset).Value();
  std::string systemName = systemPath;
  if (systemName.empty() || systemName.back() != '\\') systemName += '\\';
  systemName += "SFSYSTEM.DAT";
  std::array<std::uint8_t, HostRecordSize> system{};
  if (!ReadFirstRecord(systemName, system)) return;
  host.systemPath = systemPath;
  host.sysopLevel = static_cast<std::uint16_t>(system[SysopLevelOffset] | (system[SysopLevelOffset + 1] << 8));
  host.loaded = true;
}

bool IsSysopByDropFile(const DoorInfoRecord& info, const std::string& sysopName, std::int32_t securityLevel) {
  const std::string level = SwitchValue("/SYSOPLEVEL");
  if (!level.empty()) {
    const std::optional<std::int32_t> n = ParseNumberLine(level);
    if (n && securityLevel >= *n) return true;
  }
  if (sysopName.empty()) return false;
  const std::string wanted = common::UpperCase(sysopName);
  return wanted == common::UpperCase(info.userName) || wanted == common::UpperCase(info.welcomeName);
}

bool IsSysop(const std::string& spitfirePath, std::int32_t securityLevel) {
  // Today's boards give no board directory: the switch and the file decide.
  if (DoorInfoFormat != DropFile::SfDoors) {
    return IsSysopByDropFile(DoorInfo, DoorInfoExtras.sysopName, securityLevel);
  }
  if (!host.loaded) LoadHostSystemFiles(spitfirePath);
  if (!host.loaded) return false;
  return static_cast<std::uint16_t>(securityLevel & 0xFFFF) >= host.sysopLevel;
}

const HostSystemRecords& HostSystem() { return host; }
void ForgetHostSystemForTest() { host = HostSystemRecords{}; }

}  // namespace call
