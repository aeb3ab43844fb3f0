#include "platform/core/program_options.h"

#include <getopt.h>

namespace platform {
namespace {

// getopt_long keeps its place in globals; a second parse in one process
// (tests) must start it afresh.
void RestartGetopt() { optind = 0; }

std::string Spelled(const char* word) { return std::string(word != nullptr ? word : "?"); }

}  // namespace

ProgramOptions ReadProgramOptions(std::span<char* const> argv, std::span<const LongOption> table) {
  ProgramOptions out;
  std::vector<option> longOptions;
  // The leading ':' tells a missing argument (':') from an unknown option ('?').
  std::string shortOptions = ":";
  for (const LongOption& o : table) {
    longOptions.push_back({o.name, o.argumentName != nullptr ? required_argument : no_argument, nullptr, o.id});
    if (o.shortName != 0) {
      shortOptions += o.shortName;
      if (o.argumentName != nullptr) shortOptions += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long permutes the vector it is given; the caller's stays as it was.
  std::vector<char*> args(argv.begin(), argv.end());
  args.push_back(nullptr);
  const int argc = static_cast<int>(argv.size());
  opterr = 0;
  RestartGetopt();
  while (true) {
    const int got = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (got == -1) break;
    // The word that held the option: getopt_long has just moved past it.
    const std::string word = optind - 1 < argc ? Spelled(args[static_cast<std::size_t>(optind - 1)]) : "?";
    if (got == ':' || got == '?') {
      const LongOption* known = nullptr;
      for (const LongOption& o : table) {
        const bool isShort = optopt != 0 && optopt == o.shortName;
        const bool isLong = word.size() > 2 && word.rfind("--", 0) == 0 &&
                            std::string(o.name).rfind(word.substr(2, word.find('=') - 2), 0) == 0;
        if (isShort || isLong) known = &o;
      }
      const LongOption* byId = nullptr;
      for (const LongOption& o : table) {
        if (optopt != 0 && optopt == o.id) byId = &o;
      }
      if (got == '?' && byId != nullptr) {
        out.faults.push_back(std::string("option --") + byId->name + " takes no argument");
      } else if (got == ':' && known != nullptr) {
        out.faults.push_back(std::string("option --") + known->name + " wants " + known->argumentName);
      } else if (optopt != 0 && got == '?') {
        out.faults.push_back(std::string("unknown option -") + static_cast<char>(optopt));
      } else {
        out.faults.push_back((got == ':' ? "option " + word + " wants an argument" : "unknown option " + word));
      }
      continue;
    }
    int id = got;
    for (const LongOption& o : table) {
      if (o.shortName != 0 && got == o.shortName) id = o.id;
    }
    out.options.push_back({id, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  for (int i = optind; i < argc; ++i) out.operands.emplace_back(args[static_cast<std::size_t>(i)]);
  RestartGetopt();
  return out;
}

}  // namespace platform
