// The host-call table and its test seam. Each wrapper first asks Intercept
// whether an armed failure or short transfer applies to this call, then calls
// the host. Kept deliberately dumb: no retries here (EINTR is retried by the
// callers that can see it, which are the read and write loops of the handles).
#include "platform/dos/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string_view>
#include <utility>

#include "platform/dos/host_calls_table.h"

namespace platform {
namespace {

struct Armed {
  HostCall call = HostCall::Any;
  long remaining = 1;     // calls of that kind still to pass before it fires
  int error = 0;          // errno for a failure; 0 for a short transfer
  std::size_t bytes = 0;  // the most a short transfer moves
  bool kill = false;      // the process ends there instead (SIGKILL)
  bool trace = false;     // only noted, at every matching call from the Nth on
  long nth = 0;           // as armed, for the note
  std::string only;       // counts only calls about a file whose name begins so
};

// What a call is about, for the note of a fault armed from the environment.
struct Target {
  int fd = -1;
  const char* path = nullptr;
};

std::vector<Armed>& ArmedList() {
  static std::vector<Armed> list;
  return list;
}

constexpr std::size_t KindCount = static_cast<std::size_t>(HostCall::Writes) + 1;
std::array<long, KindCount> counts{};

constexpr const char* KindNames[KindCount] = {
    "Open",          "Close",  "Read", "Write",           "Seek", "Stat",  "Truncate", "Lock", "Rename", "Unlink",
    "ListDirectory", "GetCwd", "Sync", "ChangeDirectory", "Any",  "Writes"};

bool IsWriteClass(HostCall call) {
  return call == HostCall::Write || call == HostCall::Truncate || call == HostCall::Rename ||
         call == HostCall::Unlink || call == HostCall::Sync;
}

const char* noteFile = nullptr;

// Appends the fault's line to the note file, straight to the host (not
// through the table: this is the seam itself).
std::string TargetPath(Target target) {
  std::string about = target.path != nullptr ? target.path : "";
  if (about.empty() && target.fd >= 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", target.fd);
    char resolved[PATH_MAX];
    const ssize_t n = ::readlink(link, resolved, sizeof resolved - 1);
    if (n > 0) about.assign(resolved, static_cast<std::size_t>(n));
  }
  return about;
}

bool NameBegins(const std::string& path, const std::string& start) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.size() >= start.size() && strncasecmp(name.c_str(), start.c_str(), start.size()) == 0;
}

void Note(const Armed& a, HostCall call, Target target) {
  if (noteFile == nullptr) return;
  const std::string about = TargetPath(target);
  const std::string line = std::string(a.kill         ? "kill "
                                       : a.trace      ? "call "
                                       : a.error != 0 ? "fail "
                                                      : "short ") +
                           KindNames[static_cast<std::size_t>(a.call)] + " " + std::to_string(a.nth) + " " +
                           KindNames[static_cast<std::size_t>(call)] + " " + about + "\n";
  const int fd = ::open(noteFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// Counts the call and fires what is due. Answers the errno of a failure that
// fires (0 for none); a short transfer that fires lowers *limit.
int Intercept(HostCall call, std::size_t* limit = nullptr, Target target = {}) {
  static const bool armedFromEnvironment = (ArmHostCallFaultsFromEnvironment(), true);
  (void)armedFromEnvironment;
  ++counts[static_cast<std::size_t>(call)];
  ++counts[static_cast<std::size_t>(HostCall::Any)];
  const bool writeClass = IsWriteClass(call);
  if (writeClass) ++counts[static_cast<std::size_t>(HostCall::Writes)];
  int error = 0;
  auto& list = ArmedList();
  for (std::size_t i = 0; i < list.size();) {
    Armed& a = list[i];
    const bool matches = (a.call == call || a.call == HostCall::Any || (a.call == HostCall::Writes && writeClass)) &&
                         (a.only.empty() || NameBegins(TargetPath(target), a.only));
    if (matches && a.trace) {
      if (--a.remaining <= 0) Note(a, call, target);
      ++i;
      continue;
    }
    if (matches && --a.remaining <= 0) {
      if (a.nth > 0) Note(a, call, target);
      if (a.kill) ::kill(::getpid(), SIGKILL);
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
  Armed a;
  a.call = call;
  a.remaining = nth < 1 ? 1 : nth;
  a.error = error == 0 ? EIO : error;
  ArmedList().push_back(a);
}

void ShortenHostTransfer(HostCall call, int nth, std::size_t bytes) {
  Armed a;
  a.call = call;
  a.remaining = nth < 1 ? 1 : nth;
  a.bytes = bytes;
  ArmedList().push_back(a);
}

void ClearHostCallFailures() { ArmedList().clear(); }

void ArmHostCallFaultsFromEnvironment() {
  static bool done = false;
  if (done) return;
  done = true;
  noteFile = std::getenv("KIOSKA_TEST_HOST_FAULT_NOTE");
  const char* list = std::getenv("KIOSKA_TEST_HOST_FAULTS");
  if (list == nullptr) return;
  static const std::pair<const char*, int> errnos[] = {
      {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},
      {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EMFILE", EMFILE}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR}};
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string entry(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    char action[8] = {}, kind[24] = {}, error[16] = {}, only[64] = {};
    long nth = 0;
    const int fields = std::sscanf(entry.c_str(), "%7[a-z]:%23[A-Za-z]:%ld:%15[A-Z0-9]", action, kind, &nth, error);
    if (fields < 3 || nth < 1) continue;
    if (const std::size_t at = entry.find('@'); at != std::string::npos) {
      std::snprintf(only, sizeof only, "%s", entry.c_str() + at + 1);
    }
    std::size_t k = 0;
    while (k < KindCount && std::strcmp(KindNames[k], kind) != 0) ++k;
    if (k == KindCount) continue;
    Armed a;
    a.call = static_cast<HostCall>(k);
    a.remaining = a.nth = nth;
    a.only = only;
    if (std::strcmp(action, "kill") == 0) {
      a.kill = true;
    } else if (std::strcmp(action, "trace") == 0) {
      a.trace = true;
    } else if (std::strcmp(action, "short") == 0 && fields == 4) {
      a.bytes = static_cast<std::size_t>(std::strtoul(error, nullptr, 10));
    } else if (std::strcmp(action, "fail") == 0 && fields == 4) {
      for (const auto& [name, value] : errnos) {
        if (std::strcmp(name, error) == 0) a.error = value;
      }
      if (a.error == 0) a.error = std::atoi(error);
      if (a.error <= 0) continue;
    } else {
      continue;
    }
    ArmedList().push_back(a);
  }
}

long HostCallCount(HostCall call) { return counts[static_cast<std::size_t>(call)]; }

namespace host {

#define KIOSKA_INTERCEPT(kind, failValue, ...)                               \
  if (const int e = Intercept(kind, nullptr, Target{__VA_ARGS__}); e != 0) { \
    errno = e;                                                               \
    return failValue;                                                        \
  }

int Open(const char* path, int flags, mode_t mode) {
  KIOSKA_INTERCEPT(HostCall::Open, -1, -1, path);
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Close(int fd) {
  KIOSKA_INTERCEPT(HostCall::Close, -1, fd);
  return ::close(fd);
}

ssize_t Read(int fd, void* buffer, size_t count) {
  std::size_t limit = count;
  if (const int e = Intercept(HostCall::Read, &limit, Target{fd}); e != 0) {
    errno = e;
    return -1;
  }
  return ::read(fd, buffer, limit);
}

ssize_t Write(int fd, const void* data, size_t count) {
  std::size_t limit = count;
  if (const int e = Intercept(HostCall::Write, &limit, Target{fd}); e != 0) {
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
  KIOSKA_INTERCEPT(HostCall::Seek, -1, fd);
  return ::lseek(fd, offset, whence);
}

int Stat(const char* path, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1, -1, path);
  return ::stat(path, st);
}

int Lstat(const char* path, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1, -1, path);
  return ::lstat(path, st);
}

int Fstat(int fd, struct stat* st) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1, fd);
  return ::fstat(fd, st);
}

int Access(const char* path, int how) {
  KIOSKA_INTERCEPT(HostCall::Stat, -1, -1, path);
  return ::access(path, how);
}

int Truncate(int fd, off_t length) {
  KIOSKA_INTERCEPT(HostCall::Truncate, -1, fd);
  return ::ftruncate(fd, length);
}

int Lock(int fd, int command, struct flock* lock) {
  KIOSKA_INTERCEPT(HostCall::Lock, -1, fd);
  return ::fcntl(fd, command, lock);
}

int RenameNoReplace(const char* from, const char* to) {
  KIOSKA_INTERCEPT(HostCall::Rename, -1, -1, from);
  // Through syscall(): glibc's renameat2 wrapper is not in every header set.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int Unlink(const char* path) {
  KIOSKA_INTERCEPT(HostCall::Unlink, -1, -1, path);
  return ::unlink(path);
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
  KIOSKA_INTERCEPT(HostCall::ListDirectory, -1, -1, path);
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
  KIOSKA_INTERCEPT(HostCall::GetCwd, -1, -1);
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return -1;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  path = buffer;
  return 0;
}

int Sync(int fd) {
  KIOSKA_INTERCEPT(HostCall::Sync, -1, fd);
  int result;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result;
}

int ChangeDirectory(const char* path) {
  KIOSKA_INTERCEPT(HostCall::ChangeDirectory, -1, -1, path);
  return ::chdir(path);
}

#undef KIOSKA_INTERCEPT

}  // namespace host
}  // namespace platform
