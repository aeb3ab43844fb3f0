// The host-call table and its test seam. Each wrapper first asks Intercept
// whether an armed failure or short transfer applies to this call, then calls
// the host. Kept deliberately dumb: no retries here (EINTR is retried by the
// callers that can see it, which are the read and write loops of the handles).
#include "platform/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "platform/host_calls_table.h"

namespace platform {
namespace {

struct Armed {
  HostCall call;
  long remaining;      // calls of that kind still to pass before it fires
  int error;           // errno for a failure; 0 for a short transfer
  std::size_t bytes;   // the most a short transfer moves
};

std::vector<Armed>& ArmedList() {
  static std::vector<Armed> list;
  return list;
}

constexpr std::size_t KindCount = static_cast<std::size_t>(HostCall::Any) + 1;
std::array<long, KindCount> counts{};

// Counts the call and fires what is due. Answers the errno of a failure that
// fires (0 for none); a short transfer that fires lowers *limit.
int Intercept(HostCall call, std::size_t* limit = nullptr) {
  ++counts[static_cast<std::size_t>(call)];
  ++counts[static_cast<std::size_t>(HostCall::Any)];
  int error = 0;
  auto& list = ArmedList();
  for (std::size_t i = 0; i < list.size();) {
    Armed& a = list[i];
    const bool matches = a.call == call || (a.call == HostCall::Any && a.error != 0);
    if (matches && --a.remaining <= 0) {
      if (a.error != 0) {
        if (error == 0) error = a.error;
      } else if (limit != nullptr && a.bytes < *limit) {
        *limit = a.bytes;
      }
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  return error;
}

}  // namespace

void FailHostCall(HostCall call, int nth, int error) {
  ArmedList().push_back(Armed{call, nth < 1 ? 1 : nth, error == 0 ? EIO : error, 0});
}

void ShortenHostTransfer(HostCall call, int nth, std::size_t bytes) {
  ArmedList().push_back(Armed{call, nth < 1 ? 1 : nth, 0, bytes});
}

void ClearHostCallFailures() { ArmedList().clear(); }

long HostCallCount(HostCall call) { return counts[static_cast<std::size_t>(call)]; }

namespace host {

#define KIOSKA_INTERCEPT(kind, failValue)   \
  if (const int e = Intercept(kind); e != 0) { \
    errno = e;                                 \
    return failValue;                          \
  }

int Open(const char* path, int flags, mode_t mode) {
  KIOSKA_INTERCEPT(HostCall::Open, -1);
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Close(int fd) {
  KIOSKA_INTERCEPT(HostCall::Close, -1);
  return ::close(fd);
}

ssize_t Read(int fd, void* buffer, size_t count) {
  std::size_t limit = count;
  if (const int e = Intercept(HostCall::Read, &limit); e != 0) {
    errno = e;
    return -1;
  }
  return ::read(fd, buffer, limit);
}

ssize_t Write(int fd, const void* data, size_t count) {
  std::size_t limit = count;
  if (const int e = Intercept(HostCall::Write, &limit); e != 0) {
    errno = e;
    return -1;
  }
  if (limit == 0 && count > 0) {
    // An armed write that stores nothing: what a full disk answers next is
    // ENOSPC, so the caller's loop sees exactly that.
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, limit);
}

off_t Seek(int fd, off_t offset, int whence) {
  KIOSKA_INTERCEPT(HostCall::Seek, -1);
  return ::lseek(fd, offset, whence);
}

int Stat(const char* path, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1);
  return ::stat(path, st);
}

int Lstat(const char* path, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1);
  return ::lstat(path, st);
}

int Fstat(int fd, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1);
  return ::fstat(fd, st);
}

int Access(const char* path, int how) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1);
  return ::access(path, how);
}

int Truncate(int fd, off_t length) {
  KIOSKA_INTERCEPT(HostCall::Truncate, -1);
  return ::ftruncate(fd, length);
}

int Lock(int fd, int command, struct flock* lock) {
  KIOSKA_INTERCEPT(HostCall::Lock, -1);
  return ::fcntl(fd, command, lock);
}

int RenameNoReplace(const char* from, const char* to) {
  KIOSKA_INTERCEPT(HostCall::Rename, -1);
  // Through syscall(): glibc's renameat2 wrapper is not in every header set.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int Unlink(const char* path) {
  KIOSKA_INTERCEPT(HostCall::Unlink, -1);
  return ::unlink(path);
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
  KIOSKA_INTERCEPT(HostCall::ListDirectory, -1);
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  names.clear();
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) {
    errno = readError;
    return -1;
  }
  return 0;
}

int GetCwd(std::string& path) {
  KIOSKA_INTERCEPT(HostCall::GetCwd, -1);
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return -1;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  path = buffer;
  return 0;
}

int Sync(int fd) {
  KIOSKA_INTERCEPT(HostCall::Sync, -1);
  int result;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result;
}

int ChangeDirectory(const char* path) {
  KIOSKA_INTERCEPT(HostCall::ChangeDirectory, -1);
  return ::chdir(path);
}

#undef KIOSKA_INTERCEPT

}  // namespace host
}  // namespace platform
