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
//     child runs the door takes nothing from them (platform/host_line.h).
//   - Signals: every disposition is the default in the child and its mask is
//     empty; the door ignores SIGINT and SIGQUIT while it waits, as system(3)
//     does, so a Ctrl-C at the sysop's terminal reaches the child alone.
//     SIGTERM and SIGHUP keep their handlers and take effect at the door's
//     next host wait.
//   - The wait is a blocking waitpid: the door is suspended, as it was under
//     DOS, and serves no line, status display or key meanwhile.
#pragma once

#include <string>
#include <vector>

namespace platform {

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
};

// Runs the program file (a host path) with argv (argv[0] included) as set out
// above and waits for its end.
ChildOutcome RunChildAndWait(const std::string& hostPath, const std::vector<std::string>& argv);

}  // namespace platform
