/*
 * Finds the running program's own file in the current directory by name, then confirms it by
 * device and inode, giving an empty string otherwise.
 */
#include "platform/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/host_calls_table.h"

namespace platform {

std::string OwnProgramFileInCurrentDirectory() {
  std::array<char, 4096> link{};
  const ssize_t n = readlink("/proc/self/exe", link.data(), link.size() - 1);
  if (n <= 0) return "";
  const std::string path(link.data(), static_cast<std::size_t>(n));
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty() || name.find('\\') != std::string::npos) return "";

  struct stat self {};
  struct stat here {};
  if (host::Stat("/proc/self/exe", &self) != 0 || host::Lstat(name.c_str(), &here) != 0) return "";
  // Lstat does not follow links, so a symbolic link to the program is refused here.
  if (!S_ISREG(here.st_mode) || self.st_dev != here.st_dev || self.st_ino != here.st_ino) return "";
  return name;
}

}  // namespace platform
