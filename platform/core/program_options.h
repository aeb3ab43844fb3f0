// The options of a Linux program (kiocheck and the tools), read as every
// GNU program reads them: long options with "--name value" or "--name=value",
// any unique prefix of a name, options and operands in any order, and "--"
// ending the options.
//
// Nothing is printed: every fault is gathered as a sentence for the program
// to report in its own form (plain or JSON), and the parse goes on past it,
// so a program sees all of its switches (a --json after a bad option still
// asks for a JSON answer).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform {

struct LongOption {
  const char* name;          // without the leading "--"
  const char* argumentName;  // nullptr: takes no argument; else how usage names it ("FILE")
  int id;                    // what the option is to the program (not 0)
  char shortName = 0;        // a one-letter form ("-h"), or none
};

struct GivenOption {
  int id;
  std::string argument;
};

struct ProgramOptions {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // the other arguments, in order
  std::vector<std::string> faults;    // "unknown option --x", "option --log wants FILE"
};

// argv as main received it (argv[0] the program).
ProgramOptions ReadProgramOptions(std::span<char* const> argv, std::span<const LongOption> table);

}  // namespace platform
