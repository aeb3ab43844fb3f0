// Running kiocheck on a board directory, for the checker's tests and the
// crash and soak tests that end with its verdict.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/session.h"

namespace checker_test {

inline const std::string KiocheckBin = std::string(KIOSKA_BUILD_DIR) + "/kiocheck";

struct CheckRun {
  int status = -1;
  std::string out;  // standard output and error together
};

// With stdoutOnly, standard output alone is kept there too (for the JSON
// answers, which must be the whole of it).
inline CheckRun Kiocheck(const std::vector<std::string>& args, std::string* stdoutOnly = nullptr) {
  std::string command = testing_support::ShellQuote(KiocheckBin);
  for (const std::string& a : args) command += " " + testing_support::ShellQuote(a);
  CheckRun run;
  if (stdoutOnly != nullptr) {
    testing_support::TempDir scratch;
    *stdoutOnly =
        testing_support::RunCommand(command + " 2>" + testing_support::ShellQuote(scratch / "err"), &run.status);
    run.out = *stdoutOnly + testing_support::ReadFile(scratch / "err");
    return run;
  }
  run.out = testing_support::RunCommand(command + " 2>&1", &run.status);
  return run;
}

// Reads what the door sends until one of the needles has arrived at or
// after byte `from` of everything received: its index (and where it is in
// at), or -1 after timeoutMs or once the line has closed.
inline int WaitForAny(testing_support::CallerLine& line, std::size_t from, const std::vector<std::string>& needles,
                      std::size_t& at, int timeoutMs = 15000) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    for (std::size_t i = 0; i < needles.size(); ++i) {
      at = line.Received().find(needles[i], from);
      if (at != std::string::npos) return static_cast<int>(i);
    }
    if (line.LineClosedByDoor()) return -1;
    line.Drain(20);
  }
  return -1;
}

}  // namespace checker_test
