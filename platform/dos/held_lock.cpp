#include "platform/dos/held_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_failures.h"
#include "platform/dos/host_calls_table.h"

namespace platform {
namespace {

constexpr int RetryMs = 50;

}  // namespace

int HeldFileLock::Take(std::string_view dosName, HeldLockKind kind, int waitMs) {
  FailureScope scope(dosName);
  return scope.Result(TakeCall(dosName, kind, waitMs));
}

int HeldFileLock::TakeCall(std::string_view dosName, HeldLockKind kind, int waitMs) {
  Release();
  HostName name;
  if (const int code = ResolveDosName(dosName, name); code != DosOk) return code;
  if (name.device != DosDevice::None || name.isDirectory) return DosAccessDenied;
  // An existing file is opened as it is (a link followed); a missing one is
  // made with O_EXCL, which never creates through a link planted at the name.
  int fd = host::Open(name.path.c_str(), O_RDWR);
  if (fd < 0 && errno == ENOENT) fd = host::Open(name.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) fd = host::Open(name.path.c_str(), O_RDWR);  // another node made it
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
    const int error = errno;
    if ((error != EAGAIN && error != EACCES) || MonotonicMs() >= deadline) {
      host::Close(fd);
      return error == EAGAIN || error == EACCES ? OwnReason(DosAccessDenied, "held by another program")
                                                : DosErrorFromErrno(error, HostCall::Lock);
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
