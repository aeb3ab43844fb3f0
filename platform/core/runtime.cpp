#include "platform/core/runtime.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/scheduling.h"
#include "platform/core/system_log.h"

namespace platform {
namespace {

// Thrown by Halt; deliberately not derived from std::exception so that no
// catch (const std::exception&) in the door's code can swallow a termination.
struct Termination {
  int code;
};

std::vector<ExitHandler>& Chain() {
  static std::vector<ExitHandler> chain;
  return chain;
}

ReportSink runErrorSink = nullptr;
FileFailureExplainer fileFailureExplainer = nullptr;
TerminalDrawnQuery sysopTerminalQuery = nullptr;
bool terminating = false;
long chainsBegun = 0;
int pendingCode = 0;
std::vector<std::string> heldFailureLines;
StreamTest stderrIsCaller = nullptr;
std::string lastFailure;

// Whether standard error is the caller's own line is the line layer's to
// say; until it installs its test, standard error is the sysop's.
bool StderrIsCaller() { return stderrIsCaller != nullptr && stderrIsCaller(); }

void WriteFailureLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void WriteHeldFailureLines() {
  for (const std::string& line : heldFailureLines) WriteFailureLine(line);
  heldFailureLines.clear();
}

void SayOnStderr(std::string_view text) {
  std::string line = std::string(program_invocation_short_name) + ": " + std::string(text) + '\n';
  if (sysopTerminalQuery != nullptr && sysopTerminalQuery() && isatty(STDERR_FILENO) != 0) {
    heldFailureLines.push_back(std::move(line));
  } else {
    WriteFailureLine(line);
  }
}

void RunChain() {
  terminating = true;
  ++chainsBegun;
  // Ending is no bulk work: a board gives its door 3 s after SIGTERM, and at
  // the idle policy's weight a busy machine would not give the exit handlers
  // the moments they need in that time.
  SetBulkWork(false);
  // Each handler is taken off the chain before it runs, so a handler that
  // Halts is never run twice and the rest of the chain still runs.
  auto& chain = Chain();
  while (!chain.empty()) {
    ExitHandler handler = chain.back();
    chain.pop_back();
    try {
      handler();
    } catch (const Termination& t) {
      pendingCode = t.code;
    }
  }
  terminating = false;
}

}  // namespace

void AddExitHandler(ExitHandler handler) { Chain().push_back(handler); }

void Halt(int code) { throw Termination{code & 0xFF}; }

void SetRunErrorSink(ReportSink sink) { runErrorSink = sink; }

void SetStderrIsCallerTest(StreamTest test) { stderrIsCaller = test; }

void SetFileFailureExplainer(FileFailureExplainer explainer) { fileFailureExplainer = explainer; }

void SetSysopTerminalQuery(TerminalDrawnQuery query) { sysopTerminalQuery = query; }

void ReportFailure(std::string_view what, std::string_view why) {
  std::string text(what);
  if (!why.empty()) text += ": " + std::string(why);
  lastFailure = text;
  SystemLog(LogPriority::Error, text);
  // On the caller's line the report would reach the caller's screen: the
  // system log has it.
  if (StderrIsCaller()) return;
  SayOnStderr(text);
}

void ReportWarning(std::string_view text) {
  if (StderrIsCaller()) {
    SystemLog(LogPriority::Warning, text);
  } else {
    SayOnStderr(text);
  }
}

void RunError(int code) {
  const std::string line = "Runtime error " + std::to_string(code);
  if (runErrorSink != nullptr) runErrorSink(line);
  std::string name;
  std::string why;
  if (fileFailureExplainer != nullptr && fileFailureExplainer(code, name, why)) {
    why += why.empty() ? "runtime error " + std::to_string(code) : " (runtime error " + std::to_string(code) + ")";
    ReportFailure(name, why);
  } else {
    ReportFailure(line, "");
  }
  Halt(code);
}

int RunProgramMain(const std::function<void()>& body) {
  pendingCode = 0;
  try {
    body();
  } catch (const Termination& t) {
    pendingCode = t.code;
  } catch (...) {
    RunChain();
    WriteHeldFailureLines();
    throw;
  }
  RunChain();
  WriteHeldFailureLines();
  return pendingCode;
}

const std::string& LastReportedFailure() { return lastFailure; }

int HaltCaught(const std::function<void()>& body) {
  try {
    body();
  } catch (const Termination& t) {
    return t.code;
  }
  return -1;
}

void RunExitHandlersForTest() { RunChain(); }

bool Terminating() { return terminating; }
long ExitChainsBegun() { return chainsBegun; }

int PendingExitCode() { return pendingCode; }

}  // namespace platform
