// DOOR32.SYS from a file of any bytes (fuzz/drop_file_fuzz.h).
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzDropFile("DOOR32.SYS", call::ParseDoor32Sys, call::Door32Lines, data, size);
  return 0;
}
