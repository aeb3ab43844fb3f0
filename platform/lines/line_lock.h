// The lock on a serial line that Linux serial programs share.
//
// A tty or pty that the door opens by its path is taken the way picocom,
// minicom and the UUCP programs take one: a file LCK..NAME in the lock
// directory (/var/lock, or KIOSKA_LOCK_DIR when set) holding the owner's PID
// as ten ASCII characters and a newline. NAME is the device the path resolves
// to, links followed, below /dev with every '/' as '_' (/dev/ttyS0 gives
// LCK..ttyS0, /dev/pts/3 LCK..pts_3), so a link and its device share one
// lock. A lock whose process is gone is stale and removed, and so is one that
// names no process (empty, junk) once it is a few seconds old; of takers that
// race for a freed line exactly one gets it, and none removes a lock another
// has just made. The file is what
// stops a second door: TIOCEXCL, which the line also gets, does not stop root.
// A host without the lock directory has no such convention to follow: the
// line is taken without a file.
//
// Every lock a process holds is removed when it releases the line, and at
// the latest when the process exits (atexit); a door that dies by a signal
// leaves a stale lock, which the next taker removes.
#pragma once

#include <string>

namespace platform {

// Takes the lock of the device that path names, for COM port (1..4). False
// with why ("locked by process 1234 (/var/lock/LCK..ttyS0)", or the host's
// reason the file could not be made) when the line cannot be had. A path
// that names no character device takes no lock (opening it fails anyway).
bool TakeLineLock(int port, const std::string& path, std::string& why);

// Removes the port's lock file, if it holds one.
void ReleaseLineLock(int port);

// The lock file's name for a device path (links resolved), for tests and
// reports; "" when the path resolves to nothing.
std::string LineLockFile(const std::string& path);

}  // namespace platform
