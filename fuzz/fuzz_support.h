// What the fuzz targets share: a private board directory to run in, a
// clock that makes every wait instant, the check that ends a run on a broken
// invariant, and the input as a file of the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"

namespace fuzz {

// A broken invariant: the message, then abort() so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// Once per process: a fresh directory as the current (and start) directory,
// so a target's files never meet another's, and a test clock so that delays
// and beeps cost nothing.
inline void EnterBoardDirectory() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string pattern = (std::filesystem::temp_directory_path() / "kioska-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary directory");
  std::filesystem::current_path(pattern);
  platform::NoteStartDirectory();
  static platform::TestClock clock;
  clock.Set(2026, 12, 24, 12, 0, 0);
  platform::SetTestClock(&clock);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::current_path(), ignored);
  });
}

inline void WriteBoardFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name);
}

inline std::string ReadBoardFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs a step of the door that must not stop on any input: a Halt (a
// run-time error stop included) is a failure.
template <typename Step>
void MustNotStop(const char* what, Step step) {
  const int code = platform::HaltCaught(step);
  if (code != -1) Fail(std::string(what) + " stopped the door with code " + std::to_string(code));
  platform::ResetFileRuntimeForTest();
}

}  // namespace fuzz
