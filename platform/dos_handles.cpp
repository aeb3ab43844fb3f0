// The DOS handle calls: a table of handles over host descriptors.
//
// Invariants: a handle's descriptor is open exactly while the handle is; the
// share claim and any append lock live on that descriptor (so DosClose drops
// them with it); the access of the handle is the DOS access asked for, which
// DosRead and DosWrite enforce even where the host descriptor allows more (a
// write-only open is made read/write on the host, so that it can carry a read
// lock for its share claim).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_calls_table.h"
#include "platform/local_output.h"
#include "platform/share_locks.h"

namespace platform {
namespace {

constexpr DosHandle FirstHandle = 5;
constexpr std::size_t MaxHandles = 250;

struct OpenHandle {
  bool open = false;
  int fd = -1;  // -1 for CON
  DosDevice device = DosDevice::None;
  std::uint8_t access = AccessReadWrite;
};

std::vector<OpenHandle>& Handles() {
  static std::vector<OpenHandle> handles;
  return handles;
}

OpenHandle* Find(DosHandle handle) {
  auto& handles = Handles();
  if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(handles.size())) return nullptr;
  OpenHandle& h = handles[handle - FirstHandle];
  return h.open ? &h : nullptr;
}

// Gives a free handle to an opened descriptor, or closes it and answers 4.
int Allocate(int fd, DosDevice device, std::uint8_t access, DosHandle& handle) {
  auto& handles = Handles();
  std::size_t slot = 0;
  while (slot < handles.size() && handles[slot].open) ++slot;
  if (slot == MaxHandles) {
    if (fd >= 0) host::Close(fd);
    return DosTooManyOpenFiles;
  }
  if (slot == handles.size()) handles.emplace_back();
  handles[slot] = OpenHandle{true, fd, device, access};
  handle = static_cast<DosHandle>(FirstHandle + slot);
  return DosOk;
}

int OpenDevice(const HostName& name, std::uint8_t access, DosHandle& handle) {
  int fd = -1;
  if (name.device == DosDevice::Nul) {
    fd = host::Open("/dev/null", O_RDWR);
    if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  }
  return Allocate(fd, name.device, access, handle);
}

// Opens the host file for the DOS access, claims the share mode and makes a
// handle. Nothing is created here.
int OpenExisting(const HostName& name, std::uint8_t mode, DosHandle& handle) {
  const std::uint8_t access = mode & 0x07;
  int fd = host::Open(name.path.c_str(), access == AccessRead ? O_RDONLY : O_RDWR);
  if (fd < 0 && access == AccessWrite && (errno == EACCES || errno == EPERM)) {
    fd = host::Open(name.path.c_str(), O_WRONLY);
  }
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  struct stat st {};
  if (host::Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    host::Close(fd);
    return DosAccessDenied;
  }
  if (const int code = share::ClaimShareMode(fd, mode); code != DosOk) {
    host::Close(fd);
    return code;
  }
  return Allocate(fd, DosDevice::None, access, handle);
}

}  // namespace

int DosOpen(std::string_view name, std::uint8_t mode, DosHandle& handle) {
  if (!share::IsValidOpenMode(mode)) return DosInvalidAccessCode;
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None) return OpenDevice(host, mode & 0x07, handle);
  if (!host.exists) return DosFileNotFound;
  if (host.isDirectory) return DosAccessDenied;
  return OpenExisting(host, mode, handle);
}

int DosCreate(std::string_view name, DosHandle& handle) {
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None) return OpenDevice(host, AccessReadWrite, handle);
  if (host.isDirectory) return DosAccessDenied;
  // Never O_TRUNC: the file is truncated only once the share claim shows that
  // no other open denies it.
  bool made = true;
  int fd = host::Open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = host::Open(host.path.c_str(), O_RDWR);
  }
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  if (const int code = share::ClaimShareMode(fd, AccessReadWrite | ShareCompatibility);
      code != DosOk) {
    host::Close(fd);
    return code;
  }
  if (!made && host::Truncate(fd, 0) != 0) {
    const int code = DosErrorFromErrno(errno, HostCall::Truncate);
    host::Close(fd);
    return code;
  }
  return Allocate(fd, DosDevice::None, AccessReadWrite, handle);
}

int DosCreateNew(std::string_view name, std::uint8_t mode, DosHandle& handle, bool& created) {
  if (!share::IsValidOpenMode(mode)) return DosInvalidAccessCode;
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None || host.exists) {
    created = false;
    return DosOpen(name, mode, handle);
  }
  const int fd = host::Open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return DosErrorFromErrno(errno, HostCall::Open);
    // Another node made it between the lookup and here: that one is the file.
    created = false;
    return DosOpen(name, mode, handle);
  }
  if (const int code = share::ClaimShareMode(fd, AccessReadWrite | ShareCompatibility);
      code != DosOk) {
    host::Close(fd);
    return code;
  }
  const int code = Allocate(fd, DosDevice::None, AccessReadWrite, handle);
  if (code == DosOk) created = true;
  return code;
}

int DosRead(DosHandle handle, void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->access == AccessWrite) return DosAccessDenied;
  if (h->device == DosDevice::Con) return DosOk;
  // One host read, as DOS makes one: on a regular file it comes back short
  // only at the end of the file.
  ssize_t n;
  do {
    n = host::Read(h->fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosErrorFromErrno(errno, HostCall::Read);
  done = static_cast<std::size_t>(n);
  return DosOk;
}

int DosWrite(DosHandle handle, const void* data, std::size_t count, std::size_t& done) {
  done = 0;
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->access == AccessRead) return DosAccessDenied;
  if (count == 0) return DosOk;
  if (h->device == DosDevice::Con) {
    LocalConsoleWrite(std::string_view(static_cast<const char*>(data), count));
    done = count;
    return DosOk;
  }
  const auto* bytes = static_cast<const char*>(data);
  while (done < count) {
    const ssize_t n = host::Write(h->fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, HostCall::Write);
    }
    if (n == 0) return RunDiskWriteError;
    done += static_cast<std::size_t>(n);
  }
  return DosOk;
}

int DosSeek(DosHandle handle, std::int64_t offset, int method, std::int64_t& position) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (method < 0 || method > 2) return 1;  // "Function number invalid", as DOS answers
  if (h->device == DosDevice::Con) {
    position = 0;
    return DosOk;
  }
  const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = host::Seek(h->fd, static_cast<off_t>(offset), whence);
  if (at < 0) return DosErrorFromErrno(errno, HostCall::Seek);
  position = at;
  return DosOk;
}

int DosFileSize(DosHandle handle, std::int64_t& size) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device == DosDevice::Con) {
    size = 0;
    return DosOk;
  }
  struct stat st {};
  if (host::Fstat(h->fd, &st) != 0) return DosErrorFromErrno(errno, HostCall::Stat);
  size = st.st_size;
  return DosOk;
}

int DosClose(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  const int fd = h->fd;
  *h = OpenHandle{};
  if (fd >= 0 && host::Close(fd) != 0 && errno != EINTR) {
    return DosErrorFromErrno(errno, HostCall::Close);
  }
  return DosOk;
}

int DosCommit(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  return host::Sync(h->fd) == 0 ? DosOk : RunDiskWriteError;
}

int DosCommitDirectoryOf(std::string_view name) {
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  const std::size_t slash = host.path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : host.path.substr(0, slash);
  const int fd = host::Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  const int code = host::Sync(fd) == 0 ? DosOk : RunDiskWriteError;
  host::Close(fd);
  return code;
}

bool DosIsDevice(DosHandle handle) {
  const OpenHandle* h = Find(handle);
  return h != nullptr && h->device != DosDevice::None;
}

int DosLockAppend(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  if (h->access == AccessRead) return DosAccessDenied;
  return share::TakeAppendLock(h->fd);
}

int DosUnlockAppend(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  return share::ReleaseAppendLock(h->fd);
}

}  // namespace platform
