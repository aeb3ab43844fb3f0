// Rename, delete and the directory search.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos/dos_files.h"
#include "platform/dos/file_failures.h"
#include "platform/dos/host_calls_table.h"

namespace platform {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS wildcards over a whole host name, without regard to case: '*' any run,
// '?' one character; "*.*" is every name, as on DOS.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Without this case a name that has no dot, such as README, would not match.
  if (pattern == "*.*") return true;
  // After a mismatch the scan returns to the latest '*' and lets it take one character more. For
  // "*AB" over "AAB" the star first takes nothing, B fails against the second A, then the star
  // takes one A and the rest fits.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Avoids a double slash when dir is the root or already ends in one.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

constexpr std::string_view NewNameTaken = "the new name exists already";

}  // namespace

// The date fills the high 16 bits (years since 1980 from bit 9, month from bit 5, day) and the
// time the low 16 (hour from bit 11, minute from bit 5, seconds halved). 2024-03-05 10:20:31 gives
// date 44<<9 | 3<<5 | 5 = 22629 and time 10<<11 | 20<<5 | 15 = 21135, so the odd second is lost.
std::uint32_t DosPackedTimeOf(std::int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1980) return (1u << 5 | 1u) << 16;
  // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits.
  if (tm.tm_year + 1900 > 2107) {
    return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  }
  const auto date = static_cast<std::uint32_t>((tm.tm_year + 1900 - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  // A leap second counts as 59; 60 / 2 = 30 would lie past the last value, 29.
  const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  const auto time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | second / 2);
  return date << 16 | time;
}

namespace {

int RenameCall(std::string_view oldName, std::string_view newName) {
  HostName from;
  HostName to;
  if (const int code = ResolveDosName(oldName, from); code != DosOk) return code;
  if (from.device != DosDevice::None) return DosAccessDenied;
  if (!from.exists) return DosErrorFromErrno(ENOENT, HostCall::Rename);
  if (const int code = ResolveDosName(newName, to); code != DosOk) return code;
  // The lookup ignores case, so renaming "a.txt" to "A.TXT" finds the file itself and is refused
  // as well.
  if (to.device != DosDevice::None || to.exists) return OwnReason(DosAccessDenied, NewNameTaken);
  if (host::RenameNoReplace(from.path.c_str(), to.path.c_str()) != 0) {
    // EEXIST: the target appeared since the lookup; DOS's answer is still 5.
    if (errno == EEXIST) return OwnReason(DosAccessDenied, NewNameTaken);
    return DosErrorFromErrno(errno, HostCall::Rename);
  }
  return DosOk;
}

int DeleteCall(std::string_view name) {
  HostName file;
  if (const int code = ResolveDosName(name, file); code != DosOk) return code;
  if (file.device != DosDevice::None || file.isDirectory) return DosAccessDenied;
  if (!file.exists) return DosErrorFromErrno(ENOENT, HostCall::Unlink);
  // The read-only attribute of DOS is the host's missing write permission.
  if (host::Access(file.path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) {
    // The host's unlink asks for write permission on the directory, not on the file, so without
    // this test a read-only file would be deleted. Other errors of the access test are left for
    // Unlink to report.
    return DosErrorFromErrno(errno, HostCall::Unlink);
  }
  if (host::Unlink(file.path.c_str()) != 0) return DosErrorFromErrno(errno, HostCall::Unlink);
  return DosOk;
}

}  // namespace

int DosRename(std::string_view oldName, std::string_view newName) {
  // The scope gets the old name, also when the new name is what made the rename fail.
  FailureScope scope(oldName);
  return scope.Result(RenameCall(oldName, newName));
}

int DosDelete(std::string_view name) {
  FailureScope scope(name);
  return scope.Result(DeleteCall(name));
}

int DosFindFirst(std::string_view pattern, std::uint8_t wanted, DosSearch& search) {
  std::string dosPattern(pattern);
  std::replace(dosPattern.begin(), dosPattern.end(), '\\', '/');
  std::size_t split = dosPattern.rfind('/');
  // With no separator the drive's colon ends the directory part: "C:*.TXT" splits into "C:" and
  // "*.TXT".
  if (split == std::string::npos && dosPattern.size() >= 2 && dosPattern[1] == ':') split = 1;
  const std::string dirPart = split == std::string::npos ? "" : dosPattern.substr(0, split + 1);
  const std::string namePart = split == std::string::npos ? dosPattern : dosPattern.substr(split + 1);

  std::string directory = ".";
  if (!dirPart.empty()) {
    HostName dir;
    if (const int code = ResolveDosName(dirPart, dir); code != DosOk) return code;
    if (!dir.exists || !dir.isDirectory) return DosPathNotFound;
    directory = dir.path;
  }
  std::vector<std::string> names;
  if (host::ListDirectory(directory.c_str(), names) != 0) {
    // The directory may have gone since the lookup. The common translation would turn ENOENT into
    // 2, but a search answers 3 for a missing directory.
    return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : DosErrorFromErrno(errno, HostCall::ListDirectory);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> matching;
  for (const std::string& n : names) {
    if (WildcardMatch(namePart, n)) matching.push_back(n);
  }
  // Reset only now, so a search that fails on its directory leaves the caller's record as it was.
  search = DosSearch{};
  search.directory = directory;
  search.wanted = wanted;
  // Kept in reverse, so that the next entry is taken from the back.
  search.pending.assign(matching.rbegin(), matching.rend());
  return DosFindNext(search);
}

int DosFindNext(DosSearch& search) {
  while (!search.pending.empty()) {
    const std::string name = search.pending.back();
    // Taken off before the checks, so a skipped name does not come up again.
    search.pending.pop_back();
    const std::string path = Join(search.directory, name);
    struct stat st {};
    if (host::Stat(path.c_str(), &st) != 0) continue;  // removed since the search began
    std::uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
      // The directory bit is the only one of wanted that is consulted; read-only files are listed
      // without being asked for.
      if ((search.wanted & AttrDirectory) == 0) continue;
      attributes = AttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      attributes = AttrArchive;
    } else {
      continue;  // sockets, pipes, device nodes: nothing DOS would list
    }
    if (host::Access(path.c_str(), W_OK) != 0) attributes |= AttrReadOnly;
    // The result fields are written only once an entry has passed every check, so an answer of 18
    // leaves those of the entry before.
    search.name = name;
    search.attributes = attributes;
    search.packedTime = DosPackedTimeOf(st.st_mtim.tv_sec);
    search.size = st.st_size;
    return DosOk;
  }
  return DosNoMoreFiles;
}

int DosChangeDirectory(std::string_view name) {
  HostName host;
  if (const int code = ResolveDosName(name, host); code != DosOk) return code;
  // A plain file gives 3 here, the same as a missing name.
  if (!host.exists || !host.isDirectory) return DosPathNotFound;
  if (host::ChangeDirectory(host.path.c_str()) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : DosErrorFromErrno(errno, HostCall::ChangeDirectory);
  }
  return DosOk;
}

}  // namespace platform
