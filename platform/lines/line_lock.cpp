// Hand-written: Debian's liblockdev, which did this, is no longer packaged;
// the file format is the small UUCP one that picocom and minicom keep.
#include "platform/lines/line_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

constexpr const char* DefaultLockDir = "/var/lock";
// Takers racing for one freed line each try this often; every round but the
// busy one ends in a lock made, a live lock seen or a stale one removed.
constexpr int Attempts = 100;
constexpr int BusyWaitMs = 2;
// A lock that names no process is stale once its file is this old.
constexpr long long JunkAgeSeconds = 5;

std::string LockDir() {
  const char* dir = std::getenv("KIOSKA_LOCK_DIR");
  return dir != nullptr && *dir != '\0' ? dir : DefaultLockDir;
}

// By port, 1..4: the lock file it holds, "" for none. Never destroyed, so the
// exit-time release can still read it.
std::array<std::string, 5>& HeldFiles() {
  static auto* files = new std::array<std::string, 5>;
  return *files;
}

std::string PidText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The process the lock file open on fd names; 0 when it names none (empty,
// junk, or unreadable).
pid_t HolderIn(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

pid_t HolderOf(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  const pid_t pid = HolderIn(fd);
  close(fd);
  return pid;
}

// "1234 (kioska)", the holder as a sysop can look it up.
std::string HolderText(pid_t pid) {
  std::string text = std::to_string(pid);
  const std::string comm = "/proc/" + text + "/comm";
  if (FILE* f = std::fopen(comm.c_str(), "re")) {
    char name[64] = {};
    if (std::fgets(name, sizeof name, f) != nullptr) {
      std::string s(name);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      if (!s.empty()) text += " (" + s + ")";
    }
    std::fclose(f);
  }
  return text;
}

// Makes the lock file whole or not at all: the PID is written to a file of
// our own, which is then linked to the lock's name (link fails with EEXIST
// when another holds it). 0, or the errno of the failure.
int CreateLock(const std::string& file) {
  const std::string text = PidText(getpid());
  const std::string own = LockDir() + "/LTMP." + std::to_string(getpid());
  unlink(own.c_str());
  int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int writeError = errno;
  close(fd);
  if (!written) {
    unlink(own.c_str());
    return writeError != 0 ? writeError : EIO;
  }
  const int linked = link(own.c_str(), file.c_str());
  const int linkError = errno;
  unlink(own.c_str());
  if (linked == 0) return 0;
  if (linkError == EEXIST) return EEXIST;
  // A file system without hard links: an exclusive create instead.
  fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) {
    unlink(file.c_str());
    return EIO;
  }
  return 0;
}

void ReleaseAll() {
  for (int port = 1; port <= 4; ++port) ReleaseLineLock(port);
}

// What stands at the lock's name, as judged.
enum class Verdict { Live, Removed, Gone, Busy };

// Judges the lock file at the name and removes it when stale: its process is
// gone, or it names none and is older than JunkAge (a program that writes its
// lock in place may be half-way). The removal must never take a lock that
// another taker has just made: every remover holds an exclusive flock on the
// file it judged and unlinks the name only while it still is that file. The
// name changes only by an unlink (a lock is made by link, which never
// replaces), and each unlink of a file happens under its flock, so the check
// and the unlink cannot be split by another remover. flock, not an OFD
// record lock: it belongs to the open file description as well, and an
// exclusive one needs no write access, so another user's lock file (which a
// root door may still remove) can be judged too.
Verdict JudgeLock(const std::string& file, pid_t& holder) {
  holder = 0;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? Verdict::Gone : Verdict::Live;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A file that cannot be judged is left alone, its holder named.
    const Verdict verdict = errno == EWOULDBLOCK ? Verdict::Busy : Verdict::Live;
    if (verdict == Verdict::Live) holder = HolderIn(fd);
    close(fd);
    return verdict;
  }
  struct stat judged {
  }, named{};
  Verdict verdict = Verdict::Live;
  if (fstat(fd, &judged) != 0) {
    verdict = Verdict::Live;
  } else if (lstat(file.c_str(), &named) != 0 || named.st_dev != judged.st_dev || named.st_ino != judged.st_ino) {
    verdict = Verdict::Gone;  // removed (and perhaps made again) since it was opened
  } else {
    holder = HolderIn(fd);
    bool stale = false;
    if (holder > 0) {
      // kill(pid, 0) fails with ESRCH only for a process that is gone
      // (EPERM: alive, another user's).
      stale = holder != getpid() && kill(holder, 0) != 0 && errno == ESRCH;
    } else {
      // Either way from now: a clock set back leaves no lock blocking its line.
      stale = std::llabs(static_cast<long long>(std::time(nullptr)) - judged.st_mtime) >= JunkAgeSeconds;
    }
    if (stale && unlink(file.c_str()) == 0) verdict = Verdict::Removed;
  }
  close(fd);
  return verdict;
}

}  // namespace

std::string LineLockFile(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return "";
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
  std::string name = resolved;
  if (name.rfind("/dev/", 0) == 0) {
    name.erase(0, 5);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
  } else {
    name.erase(0, name.find_last_of('/') + 1);
  }
  return LockDir() + "/LCK.." + name;
}

bool TakeLineLock(int port, const std::string& path, std::string& why) {
  if (port < 1 || port > 4) return true;
  ReleaseLineLock(port);
  const std::string file = LineLockFile(path);
  if (file.empty()) return true;
  struct stat dir {};
  if (stat(LockDir().c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return true;
  pid_t holder = 0;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    const int error = CreateLock(file);
    if (error == 0) {
      static const bool registered = std::atexit(ReleaseAll) == 0;
      (void)registered;
      HeldFiles()[port] = file;
      return true;
    }
    if (error != EEXIST) {
      why = "cannot make the lock " + file + ": " + std::strerror(error);
      return false;
    }
    const Verdict verdict = JudgeLock(file, holder);
    if (verdict == Verdict::Live) {
      why = holder > 0 ? "locked by process " + HolderText(holder) + ": " + file
                       : "locked: " + file + " names no process";
      return false;
    }
    // Another taker is judging the same file: it holds it for microseconds.
    if (verdict == Verdict::Busy) poll(nullptr, 0, BusyWaitMs);
  }
  why = "locked: " + file;
  return false;
}

void ReleaseLineLock(int port) {
  if (port < 1 || port > 4) return;
  std::string& file = HeldFiles()[port];
  if (file.empty()) return;
  // Only our own: a lock that was taken from us as stale is another's now.
  if (HolderOf(file) == getpid()) unlink(file.c_str());
  file.clear();
}

}  // namespace platform
