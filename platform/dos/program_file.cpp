#include "platform/dos/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/dos/host_calls_table.h"

namespace platform {

namespace {

// The path of the running program's file; "" when /proc cannot tell (or the
// file was removed since it started: the kernel then adds " (deleted)").
std::string OwnProgramPath() {
  std::array<char, 4096> link{};
  const ssize_t n = readlink("/proc/self/exe", link.data(), link.size() - 1);
  if (n <= 0 || link[0] != '/') return "";
  const std::string path(link.data(), static_cast<std::size_t>(n));
  constexpr std::string_view Deleted = " (deleted)";
  if (path.ends_with(Deleted)) return "";
  return path;
}

}  // namespace

std::string OwnProgramDirectory() {
  const std::string path = OwnProgramPath();
  if (path.empty()) return "";
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string OwnProgramFileInCurrentDirectory() {
  const std::string path = OwnProgramPath();
  if (path.empty()) return "";
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty() || name.find('\\') != std::string::npos) return "";

  struct stat self {};
  struct stat here {};
  if (host::Stat("/proc/self/exe", &self) != 0 || host::Lstat(name.c_str(), &here) != 0) return "";
  if (!S_ISREG(here.st_mode) || self.st_dev != here.st_dev || self.st_ino != here.st_ino) return "";
  return name;
}

}  // namespace platform
