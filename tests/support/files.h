// Test helpers: a temporary directory removed at the end of the test, and
// whole-file reads and writes as bytes.
#pragma once

#include <map>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Every file of the directory and its bytes, the one named leaveOut (a
// capture of the program's output, say) left out.
std::map<std::string, std::string> DirectorySnapshot(const std::string& dir, const std::string& leaveOut = "");

// Changes the current directory for the lifetime of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string old_;
};

}  // namespace testing_support
