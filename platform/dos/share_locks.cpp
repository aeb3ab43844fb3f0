// DOS share modes between processes, on open-file-description locks.
//
// Why OFD locks (F_OFD_SETLK), never the classic process locks (F_SETLK):
// POSIX process locks are broken by design for this job. They belong to the
// process, not to the open: closing ANY descriptor of the file drops every
// lock the process holds on it (so CountAds opening and closing KIOSKA.PTR
// would drop the claim of the scan that has it open), and two opens in one
// process never conflict. DOS share modes belong to each open, as OFD locks
// do: they follow the open file description, conflict between descriptions of
// one process as between processes, and go away when it is closed. They are
// plain POSIX locks to an NFS server, so the modes hold across machines too.
// Descriptors are opened O_CLOEXEC, so an outside program never inherits (and
// so never keeps) a claim.
//
// The claim bytes. Far past any data (files of the door stay far below
// 2^62 bytes) lie 15 bytes, one per kind of open: (sharing field 0..4) * 3 +
// access (0 read, 1 write, 2 read/write). Each open takes a shared (read) lock
// on its own kind's byte; shared locks never conflict with each other, so the
// bytes only record "an open of this kind exists elsewhere". Whether a new
// open may exist beside them is decided by the one table below, then tested
// with F_OFD_GETLK over the bytes of every kind the table forbids.
//
// Set, then test: the new open first takes its byte, then looks for forbidden
// neighbours. Two opens racing each other thus always see at least one of the
// other (each sets before it tests), so a forbidden pair can never both
// succeed; at worst both fail with 5 and the door's retry rules apply.
//
// The append lock is one more byte, locked exclusively (F_WRLCK) for the
// length of one append. It never meets the claim bytes.
#include "platform/dos/share_locks.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_failures.h"
#include "platform/dos/host_calls_table.h"

namespace platform {
namespace {

constexpr off_t ClaimBase = static_cast<off_t>(0x4000000000000000LL);
constexpr off_t AppendLockByte = ClaimBase + 0x100;
constexpr int KindCount = 15;
constexpr int AppendLockWaitMs = 10000;
constexpr int AppendLockPollMs = 5;

// The DOS deny-mode chart: rows are the held open, columns the new one, each
// (sharing, access) with access R W RW. 'Y' both may exist, '-' the new open
// fails with a sharing violation. Compatibility mode beside itself is 'Y' for
// every process (the host's rule: several nodes keep the ad files open at
// once); the chart's cases that depend on a read-only attribute are '-'.
//
//                         new:  Compat  DenyAll DenyWr  DenyRd  DenyNone
//                               R W RW  R W RW  R W RW  R W RW  R W RW
// clang-format off
constexpr std::array<const char*, KindCount> Chart = {{
    /* Compat    R  */ "YYY" "---" "---" "---" "---",
    /* Compat    W  */ "YYY" "---" "---" "---" "---",
    /* Compat    RW */ "YYY" "---" "---" "---" "---",
    /* DenyAll   R  */ "---" "---" "---" "---" "---",
    /* DenyAll   W  */ "---" "---" "---" "---" "---",
    /* DenyAll   RW */ "---" "---" "---" "---" "---",
    /* DenyWrite R  */ "---" "---" "Y--" "---" "Y--",
    /* DenyWrite W  */ "---" "---" "---" "Y--" "Y--",
    /* DenyWrite RW */ "---" "---" "---" "---" "Y--",
    /* DenyRead  R  */ "---" "---" "-Y-" "---" "-Y-",
    /* DenyRead  W  */ "---" "---" "---" "-Y-" "-Y-",
    /* DenyRead  RW */ "---" "---" "---" "---" "-Y-",
    /* DenyNone  R  */ "---" "---" "YYY" "---" "YYY",
    /* DenyNone  W  */ "---" "---" "---" "YYY" "YYY",
    /* DenyNone  RW */ "---" "---" "---" "---" "YYY",
}};
// clang-format on

// The kind of an open mode byte, or -1 for a mode DOS rejects.
int KindOf(std::uint8_t mode) {
  const int access = mode & 0x07;
  const int sharing = (mode >> 4) & 0x07;
  if (access > 2 || sharing > 4) return -1;
  return sharing * 3 + access;
}

bool Allowed(int heldKind, int newKind) { return Chart[heldKind][newKind] == 'Y'; }

struct flock Range(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // required 0 for OFD locks
  return lock;
}

// True when another description holds a lock on [start, start+length); an
// error of the test itself counts as a conflict (never open what cannot be
// checked).
bool HeldElsewhere(int fd, off_t start, off_t length) {
  struct flock probe = Range(F_WRLCK, start, length);
  if (host::Lock(fd, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

}  // namespace

bool ShareModesCompatible(std::uint8_t heldMode, std::uint8_t newMode) {
  const int held = KindOf(heldMode);
  const int fresh = KindOf(newMode);
  return held >= 0 && fresh >= 0 && Allowed(held, fresh);
}

namespace share {

bool IsValidOpenMode(std::uint8_t mode) { return KindOf(mode) >= 0; }

int ClaimShareMode(int fd, std::uint8_t mode) {
  const int kind = KindOf(mode);
  if (kind < 0) return DosInvalidAccessCode;
  struct flock mine = Range(F_RDLCK, ClaimBase + kind, 1);
  // A descriptor that cannot take a read lock (opened write-only because the
  // file may not be read) still tests its neighbours; it only cannot be seen
  // by later opens.
  const bool claimed = host::Lock(fd, F_OFD_SETLK, &mine) == 0;
  if (!claimed && errno != EBADF) return DosErrorFromErrno(errno, HostCall::Lock);
  // One probe per run of forbidden neighbours.
  for (int held = 0; held < KindCount;) {
    if (Allowed(held, kind)) {
      ++held;
      continue;
    }
    int end = held;
    while (end < KindCount && !Allowed(end, kind)) ++end;
    if (HeldElsewhere(fd, ClaimBase + held, end - held)) {
      if (claimed) {
        struct flock release = Range(F_UNLCK, ClaimBase + kind, 1);
        host::Lock(fd, F_OFD_SETLK, &release);
      }
      return OwnReason(DosAccessDenied, "open elsewhere in a sharing mode that denies this access");
    }
    held = end;
  }
  return DosOk;
}

int TakeAppendLock(int fd) {
  const std::int64_t start = MonotonicMs();
  for (;;) {
    struct flock lock = Range(F_WRLCK, AppendLockByte, 1);
    if (host::Lock(fd, F_OFD_SETLK, &lock) == 0) return DosOk;
    if (errno != EAGAIN && errno != EACCES) return DosErrorFromErrno(errno, HostCall::Lock);
    // Another node is in the middle of an append: microseconds, normally.
    if (MonotonicMs() - start >= AppendLockWaitMs) {
      return OwnReason(DosAccessDenied, "another node held its append lock for 10 seconds");
    }
    HostWait(AppendLockPollMs);
  }
}

int ReleaseAppendLock(int fd) {
  struct flock lock = Range(F_UNLCK, AppendLockByte, 1);
  if (host::Lock(fd, F_OFD_SETLK, &lock) != 0) return DosErrorFromErrno(errno, HostCall::Lock);
  return DosOk;
}

}  // namespace share
}  // namespace platform
