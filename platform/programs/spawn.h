// Outside programs: starting a child on this host and waiting for it.
//
// Principles of operation
//   - No shell: the program file is started with posix_spawn and the argument
//     vector it is given. The kernel's own "#!" handling is the only
//     interpreter; a file the kernel cannot execute fails with ENOEXEC (11)
//     instead of being handed to /bin/sh.
//   - The child gets the door's environment with each open COM line's
//     KIOSKA_COMn pointing at the descriptor it inherits: fd:3 for the first
//     open line, fd:4 for the next, and so on (low numbers, which even a
//     shell that only knows the descriptors 0..9 can redirect); a
//     line that has hung up is named as KIOSKA_COMn= (no line), so the child
//     never finds a stale descriptor number. Every other descriptor of the
//     door is close-on-exec.
//   - Standard streams: the sysop's terminal while the renderer draws (it
//     steps aside for the child and redraws everything afterwards), otherwise
//     /dev/null for all three, so a line that the door got as fd 0 or 1 never
//     becomes the child's standard input or output.
//   - Before the start the lines' pending output reaches them; while the
//     child runs the door takes nothing from them (platform/lines/host_line.h).
//   - Signals: every disposition is the default in the child and its mask is
//     empty; the door ignores SIGINT and SIGQUIT while it waits, as system(3)
//     does. The child leads a process group of its own, which is the sysop
//     terminal's foreground while it runs there (so a Ctrl-C at the sysop's
//     terminal reaches the child alone, and the door takes the terminal back
//     afterwards), and which is what the door signals when it ends the
//     child, so that a shell's children go with it.
//   - The wait: the door serves no status display or key meanwhile, as
//     under DOS, but it does not wait blindly. It ends the child (SIGTERM to
//     its group, SIGKILL 5 s later, and SIGKILL to whatever of the group is
//     left) when the caller leaves (a relayed line's peer goes, a line the
//     child got directly hangs up or loses DCD, SIGHUP), when the door is
//     told to end (SIGTERM; the door then ends at its next host wait), and,
//     where the door relays, when no byte has moved either way for the idle
//     limit (3 minutes). A child on a line it got directly may be silent as
//     long as it likes: only it sees that line's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class LineRelay;

// How a child's run ended: by itself, or ended by the door, and why.
enum class ChildEnd { Itself, LineDropped, IdleLimit, DoorEnding };

// True when hostPath names a regular file (after symbolic links) that this
// process may execute.
bool IsExecutableFile(const std::string& hostPath);

struct ChildOutcome {
  // The DOS error number of a start that failed (ENOENT 2, EACCES 5, ENOMEM 8,
  // ENOEXEC 11, through the one errno translation); 0 when the child ran.
  int startError = 0;
  // Beside it, the host's reason for it (strerror of the errno it came from).
  std::string startReason;
  // The DOS exit status word: the exit code in the low byte; high byte 1 for
  // a child ended by SIGINT, 2 for one ended by any other signal. 0 when the
  // start failed.
  int statusWord = 0;
  ChildEnd end = ChildEnd::Itself;
};

// Runs the program file (a host path) with argv (argv[0] included) as set out
// above and waits for its end.
ChildOutcome RunChildAndWait(const std::string& hostPath, const std::vector<std::string>& argv);

// The child's wait as set out above, for a child already started as pid (a
// process number; best the leader of its own process group), with the relays of the lines
// that need one. The limits are the door's unless a test shortens them.
struct ChildWatchLimits {
  std::int64_t idleMs = 3 * 60 * 1000;  // no byte moved on any relayed line
  std::int64_t graceMs = 5000;          // from SIGTERM to SIGKILL
};
struct ChildWait {
  int status = -1;  // as waitpid gives it; -1 when it cannot be had
  ChildEnd end = ChildEnd::Itself;
};
ChildWait SuperviseChild(int pid, const std::vector<LineRelay*>& relays, const ChildWatchLimits& limits = {});

}  // namespace platform
