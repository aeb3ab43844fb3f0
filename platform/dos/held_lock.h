// A lock held on a small file of its own for as long as its owner runs: many
// shared holders at once, or one exclusive holder alone. The door holds
// KIOSKA.RUN shared for its whole run; the checker's compaction takes it
// exclusively, so the two never run beside each other.
//
// Invariants
//   - The lock is an open-file-description lock (as the share modes are,
//     platform/dos/share_locks.cpp): it belongs to this object's descriptor, is
//     never dropped by another open and close of the file in this process,
//     and goes with the descriptor, so a process that dies, a SIGKILL
//     included, never leaves it behind.
//   - The descriptor is close-on-exec: an outside program the door starts
//     never keeps the lock.
//   - The file is created if missing and never truncated or written; its
//     contents mean nothing.
#pragma once

#include <string_view>

namespace platform {

enum class HeldLockKind { Shared, Exclusive };

class HeldFileLock {
 public:
  HeldFileLock() = default;
  ~HeldFileLock() { Release(); }
  HeldFileLock(const HeldFileLock&) = delete;
  HeldFileLock& operator=(const HeldFileLock&) = delete;

  // Opens the file (a DOS name; created if missing) and takes the lock,
  // trying again in host waits for up to waitMs (0: one try). 0 when held;
  // 5 when another holder still stands in the way after waitMs; otherwise
  // the code of the failed open. A lock held already is released first.
  int Take(std::string_view dosName, HeldLockKind kind, int waitMs);

  // Drops the lock and closes the file (nothing when none is held).
  void Release();

  bool Held() const { return fd_ >= 0; }

 private:
  int TakeCall(std::string_view dosName, HeldLockKind kind, int waitMs);
  int fd_ = -1;
};

}  // namespace platform
