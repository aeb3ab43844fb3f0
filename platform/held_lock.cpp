/*
 * Holds a one-byte lock on a file named in DOS terms for as long as its descriptor stays open.
 * Take resolves the name, opens or creates the file and retries until a deadline; only success
 * stores the descriptor in fd_. Release closes it and leaves the file on disk.
 */
#include "platform/held_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/host_calls_table.h"
#include "platform/host_wait.h"

namespace platform {
namespace {

constexpr int RetryMs = 50;

}  // namespace

int HeldFileLock::Take(std::string_view dosName, HeldLockKind kind, int waitMs) {
  // An earlier lock is dropped first, even if this attempt then fails.
  Release();
  HostName name;
  if (const int code = ResolveDosName(dosName, name); code != DosOk) return code;
  if (name.device != DosDevice::None || name.isDirectory) return DosAccessDenied;
  const int fd = host::Open(name.path.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  struct flock lock {};
  lock.l_type = kind == HeldLockKind::Shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  const std::int64_t deadline = MonotonicMs() + std::max(waitMs, 0);
  while (true) {
    if (host::Lock(fd, F_OFD_SETLK, &lock) == 0) {
      fd_ = fd;
      return DosOk;
    }
    // Saved at once, since the calls below may change errno. A waitMs of zero or less gives a
    // single try.
    const int error = errno;
    if ((error != EAGAIN && error != EACCES) || MonotonicMs() >= deadline) {
      host::Close(fd);
      return error == EAGAIN || error == EACCES ? DosAccessDenied : DosErrorFromErrno(error, HostCall::Lock);
    }
    HostWait(static_cast<int>(std::min<std::int64_t>(RetryMs, deadline - MonotonicMs())));
  }
}

void HeldFileLock::Release() {
  if (fd_ < 0) return;
  host::Close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

}  // namespace platform
