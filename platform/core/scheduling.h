// How a door weighs itself against the other doors on the machine.
//
// Many doors share a few cores. A door that sends a long listing non-stop
// to a caller who reads as fast as it comes never waits: it uses all the CPU
// it is given, while a door whose caller is typing needs a few microseconds
// the moment a key arrives. Left alike, the typing caller's echo waits behind
// the listers' time slices (milliseconds each, several in a row on a loaded
// core). A door busy with bulk work therefore says so, and the host runs it
// at the lowest weight (the idle policy): any ordinary process that wakes,
// a typing caller's door first of all, preempts it at once. The listers
// among themselves still share the cores fairly, and they take everything
// the ordinary processes leave.
//
// The host lets a process leave the idle policy only with the privilege to
// raise its priority (CAP_SYS_NICE, which root in a container may lack) or
// a nice limit that allows it (RLIMIT_NICE of at least 20 minus its nice
// value). A door that could not return would stay at the lowest
// weight for the rest of its call, its caller's typing behind everyone's, so
// a door without that right changes nothing. A door started under another
// policy than the ordinary one keeps the sysop's choice. Nothing here ever
// fails the door.
#pragma once

namespace platform {

// Bulk work begins (true) or ends (false). Asking for the state the door is
// already in makes no host call, so output loops may ask on every pass.
void SetBulkWork(bool bulk);

// The state last asked for.
bool BulkWork();

// Waking at the idle weight can take seconds on a machine whose every core
// is busy: a door whose caller has stopped reading would hear neither its
// caller hanging up nor the board's SIGTERM in the 3 s a board gives it. So
// bulk work that blocks (the host wait would sleep) does so at the ordinary
// policy and goes back to the idle one once the wait is over; blocked, it
// takes no CPU from anyone.
bool RunsIdle();
void BlockAtOrdinaryWeight();
void UnblockToBulkWork();

// A signal that ends the call: the door leaves the idle policy at once, in
// the handler, and does not go back to it after the wait. Async-signal-safe;
// the next SetBulkWork(false) puts the state in order.
void LeaveBulkWorkInSignalHandler();

}  // namespace platform
