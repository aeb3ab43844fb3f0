#include "ads/board_lock.h"

#include "platform/dos/dos_files.h"
#include "platform/dos/held_lock.h"

namespace ads {
namespace {

platform::HeldFileLock& RunLock() {
  static platform::HeldFileLock lock;
  return lock;
}

bool MarkerThere() {
  platform::HostName name;
  return platform::ResolveDosName(CompactionMarkerName, name) == 0 && name.exists;
}

}  // namespace

BoardEntry EnterBoard(int waitMs) {
  const int code = RunLock().Take(RunLockFileName, platform::HeldLockKind::Shared, waitMs);
  // 5 is a compaction only when the lock was held elsewhere; a 5 the host
  // gave (a door directory the door may not write) is a failure of its own.
  if (code == platform::DosAccessDenied && platform::LastFileFailure().hostErrno == 0) {
    return BoardEntry::BeingMaintained;
  }
  if (code != 0) return BoardEntry::LockFailed;
  // Looked at under the lock: a compaction that is running holds it, so the
  // marker seen here is one that no kiocheck is finishing.
  if (MarkerThere()) {
    RunLock().Release();
    return BoardEntry::CompactionUnfinished;
  }
  return BoardEntry::Open;
}

}  // namespace ads
