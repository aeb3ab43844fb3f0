// One call, from the start-up order to the ending: the modules set up in a
// fixed order, the start line logged, the caller's port opened, the greeting,
// then the main menu until Q or an end from below (carrier lost, time used
// up, idle limit), each of which leaves through the exit handlers.
#pragma once

#include <cstdint>

#include "common/packed_date_time.h"

namespace door {

// The last key accepted at the main menu.
extern std::uint8_t MenuChoice;
// Set by the caller statistics at the greeting.
extern bool FirstVisit;
extern common::PackedDateTime PreviousVisit;
extern std::int32_t VisitCount;

// The whole run of the door; returns only by Halt.
void RunDoor();

// The main menu loop; returns when the caller chose Q.
void MainMenu();

}  // namespace door
