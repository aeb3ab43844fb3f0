/*
 * Judges a port's setting by what the system reports about the thing it names. CheckLineSetting
 * takes one branch per form: a device path goes through stat and its lock file, descriptors go
 * through DescriptorKind. The kinds are plain strings that serve both as message text and as the
 * values Usable, IsSocketOrPty and CheckDescriptor compare, so a rewording has to be made in all
 * of them together.
 */
#include "platform/lines/line_check.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/lines/host_line.h"
#include "platform/lines/line_lock.h"

namespace platform {
namespace {

// Unix 98 pty slaves (/dev/pts/N) have majors 136..143.
bool IsPtyDevice(dev_t rdev) { return major(rdev) >= 136 && major(rdev) <= 143; }

// An fd of -1 means only a path was examined: isatty needs an open descriptor, so major 4 stands
// for a tty then. The pty test comes first because a pty slave passes isatty too.
std::string KindOf(const struct stat& st, int fd) {
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISCHR(st.st_mode)) {
    if (IsPtyDevice(st.st_rdev)) return "a pty";
    if (fd >= 0 ? isatty(fd) != 0 : major(st.st_rdev) == 4) return "a tty";
    return "a character device";
  }
  return "something else";
}

bool Usable(const std::string& kind) {
  return kind == "a socket" || kind == "a pipe" || kind == "a pty" || kind == "a tty";
}

// The process holding the lock file of a device, when it is alive; 0 for no
// lock or a stale one. Read only: a stale lock is the call's to remove.
long LiveLockHolder(const std::string& path, std::string& lockFile) {
  lockFile = LineLockFile(path);
  if (lockFile.empty()) return 0;
  std::ifstream in(lockFile);
  long pid = 0;
  // kill takes zero and negative numbers as process groups, so they count as no lock, as does a
  // file that does not start with a number.
  if (!(in >> pid) || pid <= 0) return 0;
  // Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but may
  // not be signalled, so its lock is still live.
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return pid;
  return 0;
}

void CheckDescriptor(int fd, LineCheck& check) {
  check.kind = DescriptorKind(fd);
  if (check.kind == "not open") {
    check.problem = "fd:" + std::to_string(fd) + " is not open in the door";
  } else if (!Usable(check.kind)) {
    check.problem = "fd:" + std::to_string(fd) + " is " + check.kind + ", not a socket, pty, tty or pipe";
  }
}

}  // namespace

std::string DescriptorKind(int fd) {
  struct stat st {};
  if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return "not open";
  return KindOf(st, fd);
}

bool IsSocketOrPty(int fd) {
  const std::string kind = DescriptorKind(fd);
  return kind == "a socket" || kind == "a pty";
}

LineCheck CheckLineSetting(int port) {
  LineCheck check;
  check.setting = PortLineSetting(port);
  const LineDescription line = DescribeLine(check.setting);
  check.telnet = line.telnet;
  switch (line.form) {
    case LineDescription::Form::None:
      check.form = "none";
      check.problem = "\"" + check.setting +
                      "\" is no line form: a device path, fd:N, stdio or tcp:HOST:PORT, "
                      "each optionally after telnet:";
      break;
    case LineDescription::Form::Path: {
      check.form = "a device path";
      struct stat st {};
      if (stat(line.path.c_str(), &st) != 0) {
        check.problem = line.path + ": " + std::strerror(errno);
        break;
      }
      // The kind only words the message here; S_ISCHR below decides, so a path reported as "a
      // character device" still passes.
      check.kind = KindOf(st, -1);
      if (!S_ISCHR(st.st_mode)) {
        check.problem = line.path + " is " + check.kind + ", not a tty or pty";
        break;
      }
      std::string lockFile;
      if (const long pid = LiveLockHolder(line.path, lockFile); pid != 0) {
        check.problem = line.path + " is locked by process " + std::to_string(pid) + " (" + lockFile + ")";
      }
      break;
    }
    case LineDescription::Form::Fd:
      check.form = "an inherited descriptor";
      CheckDescriptor(line.fd, check);
      break;
    case LineDescription::Form::Stdio: {
      check.form = "standard input and output";
      LineCheck out;
      CheckDescriptor(STDIN_FILENO, check);
      CheckDescriptor(STDOUT_FILENO, out);
      // Differing ends are joined, as in "a pipe and a file". If both ends have a problem, the
      // input's is the one reported.
      if (out.kind != check.kind) check.kind += " and " + out.kind;
      if (check.problem.empty()) check.problem = out.problem;
      break;
    }
    case LineDescription::Form::Tcp:
      check.form = "a connection to " + line.host + " port " + line.service;
      // With tried false, an empty problem means only that nothing was tested.
      check.tried = false;
      break;
  }
  return check;
}

}  // namespace platform
