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

#include "platform/dos/dos_files.h"
#include "platform/dos/file_failures.h"
#include "platform/dos/host_calls_table.h"
#include "platform/dos/share_locks.h"
#include "platform/pc/local_output.h"

namespace platform {
namespace {

constexpr DosHandle FirstHandle = 5;
constexpr std::size_t MaxHandles = 250;

struct OpenHandle {
  bool open = false;
  int fd = -1;  // -1 for CON
  DosDevice device = DosDevice::None;
  std::uint8_t access = AccessReadWrite;
  std::string name;  // the DOS name it was opened under, for failure reports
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
int Allocate(int fd, DosDevice device, std::uint8_t access, std::string_view name, DosHandle& handle) {
  auto& handles = Handles();
  std::size_t slot = 0;
  while (slot < handles.size() && handles[slot].open) ++slot;
  if (slot == MaxHandles) {
    if (fd >= 0) host::Close(fd);
    return DosTooManyOpenFiles;
  }
  if (slot == handles.size()) handles.emplace_back();
  handles[slot] = OpenHandle{true, fd, device, access, std::string(name)};
  handle = static_cast<DosHandle>(FirstHandle + slot);
  return DosOk;
}

int OpenDevice(const HostName& name, std::uint8_t access, std::string_view dosName, DosHandle& handle) {
  int fd = -1;
  if (name.device == DosDevice::Nul) {
    fd = host::Open("/dev/null", O_RDWR);
    if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  }
  return Allocate(fd, name.device, access, dosName, handle);
}

// Opens the host file for the DOS access, claims the share mode and makes a
// handle. Nothing is created here.
int OpenExisting(const HostName& name, std::uint8_t mode, std::string_view dosName, DosHandle& handle) {
  const std::uint8_t access = mode & 0x07;
  int fd = host::Open(name.path.c_str(), access == AccessRead ? O_RDONLY : O_RDWR);
  if (fd < 0 && access == AccessWrite && (errno == EACCES || errno == EPERM)) {
    fd = host::Open(name.path.c_str(), O_WRONLY);
  }
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  struct stat st {};
  if (host::Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    host::Close(fd);
    return DosErrorFromErrno(EISDIR, HostCall::Open);
  }
  if (const int code = share::ClaimShareMode(fd, mode); code != DosOk) {
    host::Close(fd);
    return code;
  }
  return Allocate(fd, DosDevice::None, access, dosName, handle);
}

int OpenCall(std::string_view name, std::uint8_t mode, DosHandle& handle) {
  if (!share::IsValidOpenMode(mode)) return DosInvalidAccessCode;
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None) return OpenDevice(host, mode & 0x07, name, handle);
  // A name the lookup did not find is opened all the same, so that the host
  // says why (it creates nothing: no O_CREAT).
  if (host.isDirectory) return DosErrorFromErrno(EISDIR, HostCall::Open);
  return OpenExisting(host, mode, name, handle);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return host::Lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int CreateCall(std::string_view name, DosHandle& handle) {
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None) return OpenDevice(host, AccessReadWrite, name, handle);
  if (host.isDirectory) return DosErrorFromErrno(EISDIR, HostCall::Open);
  // Never O_TRUNC: the file is truncated only once the share claim shows that
  // no other open denies it. O_EXCL never follows a link either.
  bool made = true;
  int fd = host::Open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    // The last component is never followed (O_NOFOLLOW): a symbolic link
    // planted at a name the door creates (an extract file, a local-mode door
    // information file) would have the door, often run as root, empty and
    // overwrite whatever it points at.
    fd = host::Open(host.path.c_str(), O_RDWR | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP && IsSymbolicLink(host.path)) {
      return OwnReason(DosAccessDenied, "is a symbolic link: the door does not create a file through one");
    }
  }
  if (fd < 0) return DosErrorFromErrno(errno, HostCall::Open);
  if (const int code = share::ClaimShareMode(fd, AccessReadWrite | ShareCompatibility); code != DosOk) {
    host::Close(fd);
    return code;
  }
  if (!made && host::Truncate(fd, 0) != 0) {
    const int code = DosErrorFromErrno(errno, HostCall::Truncate);
    host::Close(fd);
    return code;
  }
  return Allocate(fd, DosDevice::None, AccessReadWrite, name, handle);
}

int CreateNewCall(std::string_view name, std::uint8_t mode, DosHandle& handle, bool& created) {
  if (!share::IsValidOpenMode(mode)) return DosInvalidAccessCode;
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  if (host.device != DosDevice::None || host.exists) {
    created = false;
    return OpenCall(name, mode, handle);
  }
  const int fd = host::Open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return DosErrorFromErrno(errno, HostCall::Open);
    // Another node made it between the lookup and here: that one is the file.
    created = false;
    return OpenCall(name, mode, handle);
  }
  if (const int code = share::ClaimShareMode(fd, AccessReadWrite | ShareCompatibility); code != DosOk) {
    host::Close(fd);
    return code;
  }
  const int code = Allocate(fd, DosDevice::None, AccessReadWrite, name, handle);
  if (code == DosOk) created = true;
  return code;
}

}  // namespace

int DosOpen(std::string_view name, std::uint8_t mode, DosHandle& handle) {
  FailureScope scope(name);
  return scope.Result(OpenCall(name, mode, handle));
}

int DosOpenHostPath(std::string_view hostPath, std::uint8_t mode, DosHandle& handle) {
  FailureScope scope(hostPath);
  if (!share::IsValidOpenMode(mode)) return scope.Result(DosInvalidAccessCode);
  HostName host;
  host.path = std::string(hostPath);
  return scope.Result(OpenExisting(host, mode, hostPath, handle));
}

int DosCreate(std::string_view name, DosHandle& handle) {
  FailureScope scope(name);
  return scope.Result(CreateCall(name, handle));
}

int DosCreateNew(std::string_view name, std::uint8_t mode, DosHandle& handle, bool& created) {
  FailureScope scope(name);
  return scope.Result(CreateNewCall(name, mode, handle, created));
}

namespace {

// A handle call with the name the handle was opened under as the name of its
// failure record.
template <typename Call>
int Recorded(DosHandle handle, Call call) {
  const OpenHandle* h = Find(handle);
  FailureScope scope(h != nullptr ? std::string_view(h->name) : std::string_view());
  return scope.Result(call());
}

int ReadCall(DosHandle handle, void* buffer, std::size_t count, std::size_t& done) {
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

int WriteCall(DosHandle handle, const void* data, std::size_t count, std::size_t& done) {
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

int SeekCall(DosHandle handle, std::int64_t offset, int method, std::int64_t& position) {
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

int FileSizeCall(DosHandle handle, std::int64_t& size) {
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

int CloseCall(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  const int fd = h->fd;
  *h = OpenHandle{};
  if (fd >= 0 && host::Close(fd) != 0 && errno != EINTR) {
    return DosErrorFromErrno(errno, HostCall::Close);
  }
  return DosOk;
}

int LockAppendCall(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  if (h->access == AccessRead) return DosAccessDenied;
  return share::TakeAppendLock(h->fd);
}

int UnlockAppendCall(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  return share::ReleaseAppendLock(h->fd);
}

}  // namespace

int DosRead(DosHandle handle, void* buffer, std::size_t count, std::size_t& done) {
  return Recorded(handle, [&] { return ReadCall(handle, buffer, count, done); });
}

int DosWrite(DosHandle handle, const void* data, std::size_t count, std::size_t& done) {
  return Recorded(handle, [&] { return WriteCall(handle, data, count, done); });
}

int DosSeek(DosHandle handle, std::int64_t offset, int method, std::int64_t& position) {
  return Recorded(handle, [&] { return SeekCall(handle, offset, method, position); });
}

int DosFileSize(DosHandle handle, std::int64_t& size) {
  return Recorded(handle, [&] { return FileSizeCall(handle, size); });
}

int DosClose(DosHandle handle) {
  // The call forgets the handle's name: the record keeps a copy.
  const OpenHandle* h = Find(handle);
  const std::string name = h != nullptr ? h->name : std::string();
  FailureScope scope(name);
  return scope.Result(CloseCall(handle));
}

int DosLockAppend(DosHandle handle) {
  return Recorded(handle, [&] { return LockAppendCall(handle); });
}

int DosUnlockAppend(DosHandle handle) {
  return Recorded(handle, [&] { return UnlockAppendCall(handle); });
}

int DosCommit(DosHandle handle) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None) return DosOk;
  return host::Sync(h->fd) == 0 ? DosOk : RunDiskWriteError;
}

int DosSetFileSize(DosHandle handle, std::int64_t size) {
  OpenHandle* h = Find(handle);
  if (h == nullptr) return DosInvalidHandle;
  if (h->device != DosDevice::None || h->access == AccessRead || size < 0) return DosAccessDenied;
  return host::Truncate(h->fd, static_cast<off_t>(size)) == 0 ? DosOk : DosErrorFromErrno(errno, HostCall::Truncate);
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

}  // namespace platform
