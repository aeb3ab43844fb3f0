/*
 * Gives tests temporary directories, whole-file access and a scoped change of directory. Setup
 * that fails throws std::runtime_error, while reading a file that cannot be opened gives a marker
 * text and clean-up swallows its errors.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/kioska-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the path is final only after this call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failure without throwing; an exception leaving a destructor
  // would end the program.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (!old_.empty()) [[maybe_unused]]
    int r = chdir(old_.c_str());
}

std::map<std::string, std::string> DirectorySnapshot(const std::string& dir, const std::string& leaveOut) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory lists its
  // entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != leaveOut) files[name] = ReadFile(entry.path().string());
  }
  return files;
}

}  // namespace testing_support
