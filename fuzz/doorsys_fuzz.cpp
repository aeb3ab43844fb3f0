// DOOR.SYS from a file of any bytes (fuzz/drop_file_fuzz.h).
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzDropFile("DOOR.SYS", call::ParseDoorSys, call::DoorSysNeededLines, data, size);
  return 0;
}
