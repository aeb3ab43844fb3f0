// SFDOORS.DAT, the board's door information file, read by the door's own
// start-up step from a file of any bytes: the door stops only for a file
// that cannot start a call (code 1); otherwise the caller has a name, every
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
  const call::DoorInfoRecord& d = call::DoorInfo;
  const int code = platform::HaltCaught([] { call::SetUpDoor(); });
  platform::ResetFileRuntimeForTest();
  // A file that cannot start a call stops the door with 1, before any call.
  if (code != -1) {
    Require(code == 1, "SFDOORS.DAT stopped the door with code " + std::to_string(code));
    return 0;
  }
  Require(d.userName.find_first_not_of(' ') != std::string::npos, "a call for a caller with no name");
  Require(d.userName.size() <= 30 && d.otherName.size() <= 30 && d.welcomeName.size() <= 30, "a name over 30");
  Require(d.spitfirePath.size() <= 80 && d.phoneNumber.size() <= 12 && d.city.size() <= 30, "a text over its field");
  Require(d.baudRate != 0 || d.comPort == 0, "a local call names a port");
  Require(call::PortNumber == d.comPort, "the call's port is not the file's");
  return 0;
}
