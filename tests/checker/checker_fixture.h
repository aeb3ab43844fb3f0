// Running kiocheck on a board directory, for the checker's tests and the
// crash and soak tests that end with its verdict.
#pragma once

#include <string>
#include <vector>

#include "tests/support/session.h"

namespace checker_test {

inline const std::string KiocheckBin = std::string(KIOSKA_BUILD_DIR) + "/kiocheck";

struct CheckRun {
  int status = -1;
  std::string out;  // standard output and error together
};

inline CheckRun Kiocheck(const std::vector<std::string>& args) {
  std::string command = testing_support::ShellQuote(KiocheckBin);
  for (const std::string& a : args) command += " " + testing_support::ShellQuote(a);
  CheckRun run;
  run.out = testing_support::RunCommand(command + " 2>&1", &run.status);
  return run;
}

}  // namespace checker_test
