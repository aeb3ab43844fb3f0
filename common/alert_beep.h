// The alert sounded before fatal start-up messages and I/O error reports.
#pragma once

namespace common {

// 800 Hz for 150 ms, 600 Hz for 100 ms, then silence. Takes 250 ms of host
// waits (counted, not sat through, under a test clock).
void AlertBeep();

}  // namespace common
