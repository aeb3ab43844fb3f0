// The test seam under the file layer: every host call that the DOS file
// services make (open, read, write, seek, stat, locks, rename, unlink,
// directory listing, getcwd, ...) goes through one table of functions, so a
// test can make the Nth call of a kind, or the Nth call of any kind, fail with
// an errno of its choosing, or let a read or write move fewer bytes than asked.
//
// The table itself (with POSIX types) is in platform/dos/host_calls_table.h and
// is for the host layer only. This header is what tests use; it holds no
// POSIX type, so a test of any layer may include it.
//
// Counting: an armed failure counts calls of its kind from the moment it is
// armed; nth = 1 fails the very next one. A failed call does not reach the
// host. Each armed failure fires once and is then gone.
#pragma once

#include <cstddef>

namespace platform {

enum class HostCall {
  Open,  // open/openat, of files and of /dev/null
  Close,
  Read,
  Write,
  Seek,      // lseek
  Stat,      // stat, lstat, fstat
  Truncate,  // ftruncate (the truncation of a create)
  Lock,      // fcntl F_OFD_SETLK / F_OFD_GETLK (share modes, append lock)
  Rename,    // renameat2 with RENAME_NOREPLACE
  Unlink,
  ListDirectory,  // opendir + readdir + closedir, as one call
  GetCwd,
  Sync,             // fsync of a file or a directory
  ChangeDirectory,  // chdir
  Any,              // only for arming: counts calls of every kind
  Writes,           // only for arming: the calls that change a file (Write,
                    // Truncate, Rename, Unlink, Sync), the steps a crash can split
};

// Arms a failure: the nth call of this kind from now fails with errno error.
// Several failures may be armed at once.
void FailHostCall(HostCall call, int nth, int error);

// Arms a short transfer: the nth Read or Write from now moves at most bytes
// bytes (0 for a read is an end of file; for a write it is a write that
// stored nothing, as a full disk gives).
void ShortenHostTransfer(HostCall call, int nth, std::size_t bytes);

// Disarms everything armed above.
void ClearHostCallFailures();

// Calls of a kind (Any: of all kinds) that reached the table since the start
// of the program, failed ones included.
long HostCallCount(HostCall call);

// The same seam for a whole program run by a test (the door, kiocvt,
// kiocheck): at its first host call the program arms what the environment
// variable KIOSKA_TEST_HOST_FAULTS lists, comma-separated, each
//   fail:KIND:N:ERRNO   the Nth call of KIND fails with ERRNO (EIO, ENOSPC,
//                       EACCES, ... or a number)
//   kill:KIND:N         the program kills itself (SIGKILL) in place of the
//                       Nth call of KIND, as a crash or a power cut would
//   short:KIND:N:BYTES  the Nth Read or Write of KIND moves at most BYTES
//   trace:KIND:N        every call of KIND from the Nth on is only noted
//                       ("call ..."), so a test can learn an operation's steps
// where KIND is a name of the enum above (Write, Rename, Writes, Any, ...).
// An entry ending in @NAME counts only the calls about a file whose name
// begins with NAME, whatever its case ("kill:Writes:3@KIOSKA." dies at the
// third write to a board file, however many log lines came between).
// When KIOSKA_TEST_HOST_FAULT_NOTE names a file, each that fires appends
// "fail|kill|short|call KIND N CALL TARGET" to it first, TARGET being the host path the
// call was about, so a test knows which step it hit. An entry it cannot read
// is ignored. The variables are a test's: no board sets them.
void ArmHostCallFaultsFromEnvironment();

// Disarms on destruction: a test arms, runs, and cannot leak its failure into
// the next test.
class ScopedHostCallFailures {
 public:
  ScopedHostCallFailures() = default;
  ~ScopedHostCallFailures() { ClearHostCallFailures(); }
  ScopedHostCallFailures(const ScopedHostCallFailures&) = delete;
  ScopedHostCallFailures& operator=(const ScopedHostCallFailures&) = delete;
};

}  // namespace platform
