// DOS names to host paths and back (the current directory as DOS shows it),
// the case-insensitive lookup, and the one errno-to-DOS translation.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <span>
#include <vector>
#include <algorithm>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_failures.h"
#include "platform/dos/host_calls_table.h"

namespace platform {
namespace {

std::string& StartDirectoryStore() {
  static std::string start;
  return start;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// A host directory as the drive mapping uses it: '\' read as '/', no
// trailing '/' (except the root itself).
std::string HostDirectory(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The directory KIOSKA_DRIVE_X maps the drive to, or "" when it is not mapped.
std::string MappedDriveRoot(char drive) {
  const std::string variable = std::string("KIOSKA_DRIVE_") + UpperAscii(drive);
  const char* mapped = std::getenv(variable.c_str());
  return mapped != nullptr ? HostDirectory(mapped) : std::string();
}

// The host directory a drive letter stands for: its mapping, else the start
// directory.
std::string DriveRoot(char drive) {
  std::string root = MappedDriveRoot(drive);
  return root.empty() ? HostDirectory(StartDirectory()) : root;
}

bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

DosDevice DeviceOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!last.empty() && last.back() == ':') last.remove_suffix(1);
  const std::size_t dot = last.find('.');
  if (dot != std::string_view::npos) last = last.substr(0, dot);
  if (EqualIgnoringCase(last, "NUL")) return DosDevice::Nul;
  if (EqualIgnoringCase(last, "CON")) return DosDevice::Con;
  return DosDevice::None;
}

// The host name in dir that matches name without regard to case: the first
// in byte order, or "" when none does (or the directory cannot be listed).
std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  if (host::ListDirectory(dir.empty() ? "." : dir.c_str(), names) != 0) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (EqualIgnoringCase(candidate, name)) return candidate;
  }
  return {};
}

}  // namespace

namespace {

int Translate(int hostErrno, HostCall during) {
  switch (hostErrno) {
    case 0: return DosOk;
    case ENOENT: return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOMEM: return DosInsufficientMemory;
    case ENOEXEC: return DosFormatInvalid;
    case EXDEV: return DosNotSameDevice;
    case EEXIST:
    case ENOTEMPTY: return DosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return RunDiskWriteError;
    case EIO:
      if (during == HostCall::Read) return RunDiskReadError;
      if (during == HostCall::Write || during == HostCall::Close) return RunDiskWriteError;
      return DosGeneralFailure;
    case EINVAL:
      if (during == HostCall::Seek) return DosSeekError;
      return DosGeneralFailure;
    default: return DosGeneralFailure;
  }
}

// A directory on the way that the lookup cannot pass: 3, with the errno the
// host gave for it kept beside.
int PathMissing(int hostErrno) {
  KeepTranslatedErrno(hostErrno, DosPathNotFound);
  return DosPathNotFound;
}

}  // namespace

int DosErrorFromErrno(int hostErrno, HostCall during) {
  const int code = Translate(hostErrno, during);
  KeepTranslatedErrno(hostErrno, code);
  return code;
}

void NoteStartDirectory() {
  std::string cwd;
  if (host::GetCwd(cwd) == 0) StartDirectoryStore() = cwd;
}

void SetStartDirectoryForTest(std::string_view hostPath) { StartDirectoryStore() = hostPath; }

std::string StartDirectory() {
  if (StartDirectoryStore().empty()) NoteStartDirectory();
  return StartDirectoryStore().empty() ? "." : StartDirectoryStore();
}

std::string MapDosName(std::string_view dosName) {
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool hasDrive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (!hasDrive) return name;
  const std::string root = DriveRoot(name[0]);
  const std::string rest = name.substr(2);
  if (rest.empty()) return root;
  if (rest[0] == '/') return root == "/" ? rest : root + rest;
  // "X:NAME": relative to the drive's current directory, which is the host's
  // current directory when that lies on the drive, else the drive's root.
  std::string cwd;
  if (host::GetCwd(cwd) == 0 && IsUnder(cwd, root)) return rest;
  return Join(root, rest);
}

std::string DosCurrentDirectory() {
  std::string cwd;
  if (host::GetCwd(cwd) != 0) return {};
  char bestDrive = 0;
  std::string bestRoot;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::string root = MappedDriveRoot(drive);
    if (root.empty() || !IsUnder(cwd, root)) continue;
    if (bestDrive == 0 || root.size() > bestRoot.size()) {
      bestDrive = drive;
      bestRoot = std::move(root);
    }
  }
  if (bestDrive == 0) return cwd;
  std::string rest = bestRoot == "/" ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), bestRoot.size() + 1));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, bestDrive) + ":\\" + rest;
}

namespace {

// The path's non-empty components.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Walks from current down the directories, each found whatever its case;
// current ends as the last one's host path. DosOk, or the DOS code.
int WalkDirectories(std::string& current, std::span<const std::string_view> directories) {
  struct stat st {};
  for (const std::string_view part : directories) {
    std::string next = Join(current, part);
    if (host::Stat(next.c_str(), &st) != 0) {
      const int err = errno;
      if (err != ENOENT) return err == ENOTDIR ? PathMissing(err) : DosErrorFromErrno(err, HostCall::Stat);
      const std::string match = FindIgnoringCase(current, part);
      if (match.empty()) return PathMissing(ENOENT);
      next = Join(current, match);
      if (host::Stat(next.c_str(), &st) != 0) return PathMissing(errno);
    }
    if (!S_ISDIR(st.st_mode)) return PathMissing(ENOTDIR);
    current = std::move(next);
  }
  return DosOk;
}

// The last component in the directory: an existing entry whatever its case,
// else the name as the door spells it, for a new file.
int FindLast(const std::string& directory, std::string_view last, HostName& found) {
  struct stat st {};
  found.path = Join(directory, last);
  if (host::Stat(found.path.c_str(), &st) == 0) {
    found.exists = true;
  } else {
    const int err = errno;
    if (err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP) return PathMissing(err);
    if (err == ENOENT) {
      const std::string match = FindIgnoringCase(directory, last);
      if (!match.empty() && host::Stat(Join(directory, match).c_str(), &st) == 0) {
        found.path = Join(directory, match);
        found.exists = true;
      }
    }
    // Any other failure (a name that cannot be looked at): let the operation
    // itself meet it and report it.
    if (err != ENOENT) found.unknown = DosErrorFromErrno(err, HostCall::Stat);
  }
  found.isDirectory = found.exists && S_ISDIR(st.st_mode);
  return DosOk;
}

}  // namespace

int ResolveDosName(std::string_view dosName, HostName& out) {
  if (dosName.empty()) return DosFileNotFound;
  if (dosName.find('\0') != std::string_view::npos) return DosInvalidData;
  const std::string mapped = MapDosName(dosName);
  if (const DosDevice device = DeviceOf(mapped); device != DosDevice::None) {
    out = HostName{device == DosDevice::Nul ? "/dev/null" : "", device, true, false};
    return DosOk;
  }

  const std::vector<std::string_view> parts = Components(mapped);
  std::string current = !mapped.empty() && mapped[0] == '/' ? "/" : "";
  // Every component but the last must be a directory.
  const std::span<const std::string_view> directories(parts.data(), parts.empty() ? 0 : parts.size() - 1);
  if (const int code = WalkDirectories(current, directories); code != DosOk) return code;

  HostName found;
  if (parts.empty()) {
    // The name is a directory itself ("C:\", "/").
    struct stat st {};
    found.path = current.empty() ? "." : current;
    if (host::Stat(found.path.c_str(), &st) != 0) return DosPathNotFound;
    found.exists = true;
    found.isDirectory = S_ISDIR(st.st_mode);
    out = found;
    return DosOk;
  }
  if (const int code = FindLast(current, parts.back(), found); code != DosOk) return code;
  out = found;
  return DosOk;
}

}  // namespace platform
