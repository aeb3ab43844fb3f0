// How a door weighs itself against the other doors on the machine.
//
// Many doors share a few cores. A door that sends a long listing non-stop
// to a caller who reads as fast as it comes never waits: it uses all the CPU
// it is given, while a door whose caller is typing needs a few microseconds
// the moment a key arrives. Left alike, the typing caller's echo waits behind
// the listers' time slices (milliseconds each, several in a row on a loaded
// core). A door busy with bulk work therefore says so, and the host runs it
// as batch work with a long time slice: a door woken by its caller's key
// then preempts it at once, and the lister loses nothing but that moment.
// The listers among themselves still share the cores fairly.
//
// This changes only how the process is scheduled, never its weight: it may
// be undone without privilege (a raised nice value could not be), so a door
// is bulk exactly while it does bulk work. On a host whose scheduler knows no
// per-task slice the batch policy alone is kept; one that refuses both leaves
// the door as it was. Nothing here ever fails the door.
#pragma once

namespace platform {

// Bulk work begins (true) or ends (false). Asking for the state the door is
// already in makes no host call, so output loops may ask on every pass.
void SetBulkWork(bool bulk);

// The state last asked for.
bool BulkWork();

}  // namespace platform
