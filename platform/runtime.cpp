#include "platform/runtime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

// Thrown by Halt; deliberately not derived from std::exception so that no
// catch (const std::exception&) in the door's code can swallow a termination.
struct Termination {
  int code;
};

// Built on first use, so a handler can be added during static initialization, whatever the order
// of the source files.
std::vector<ExitHandler>& Chain() {
  static std::vector<ExitHandler> chain;
  return chain;
}

ReportSink runErrorSink = nullptr;
bool terminating = false;
int pendingCode = 0;

void RunChain() {
  terminating = true;
  // Each handler is taken off the chain before it runs, so a handler that
  // Halts is never run twice and the rest of the chain still runs.
  auto& chain = Chain();
  // Emptiness is tested afresh each round, so a handler added by a running handler runs next.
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

// Only the low byte survives: 256 becomes 0 and -1 becomes 255, so no code can be mistaken for
// HaltCaught's -1.
void Halt(int code) { throw Termination{code & 0xFF}; }

void SetRunErrorSink(ReportSink sink) { runErrorSink = sink; }

void RunError(int code) {
  std::string line = "Runtime error " + std::to_string(code);
  if (runErrorSink != nullptr) {
    runErrorSink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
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
    throw;
  }
  RunChain();
  return pendingCode;
}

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

}  // namespace platform
