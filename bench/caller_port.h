// COM1 opened on a given line the way a remote call opens it (ten hours
// granted, the DTE rate locked), for the benchmarks that send to a caller.
#pragma once

#include <cstdlib>
#include <string>

#include "call/door_info.h"
#include "common/clock_text.h"
#include "terminal/caller_io.h"
#include "terminal/serial_driver.h"

namespace bench {

inline void OpenCallerOn(const std::string& line) {
  setenv("KIOSKA_COM1", line.c_str(), 1);
  terminal::ComDriverStartUp();
  call::DoorInfo.thisTime = 600;
  call::DoorInfo.timeOn = common::SecondsSinceMidnight();
  call::DoorInfo.dteLock = true;
  call::PortNumber = 1;
  terminal::OpenCallerPort(1, 38400, 8, 1, 'N');
}

}  // namespace bench
