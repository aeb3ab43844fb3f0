// SFDOORS.DAT, the board's door information file, read by the door's own
// start-up step from a file of any bytes: the door never stops on it, every
// text is within its field, a local call never names a port, and the port
// the call uses is the one the file gave.
#include "call/command_line.h"
#include "call/door_info.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterBoardDirectory();
  fuzz::WriteBoardFile("SFDOORS.DAT", fuzz::AsText(data, size));
  call::CommandLine.clear();
  call::DoorInfo = call::DoorInfoRecord{};
  fuzz::MustNotStop("SFDOORS.DAT", [] { call::SetUpDoor(); });
  const call::DoorInfoRecord& d = call::DoorInfo;
  Require(d.userName.size() <= 30 && d.otherName.size() <= 30 && d.welcomeName.size() <= 30, "a name over 30");
  Require(d.spitfirePath.size() <= 80 && d.phoneNumber.size() <= 12 && d.city.size() <= 30, "a text over its field");
  Require(d.baudRate != 0 || d.comPort == 0, "a local call names a port");
  Require(call::PortNumber == d.comPort, "the call's port is not the file's");
  return 0;
}
