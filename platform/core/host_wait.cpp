#include "platform/core/host_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/runtime.h"
#include "platform/core/scheduling.h"

namespace platform {
namespace {

std::vector<WaitSource*>& Sources() {
  static std::vector<WaitSource*> sources;
  return sources;
}

volatile sig_atomic_t terminateSignal = 0;
volatile sig_atomic_t hangupSignal = 0;
// The signal that ended the program, for the call's end line.
int endingSignal = 0;
int signalPipe[2] = {-1, -1};
long waitCount = 0;

void OnSignal(int sig) {
  const int saved = errno;
  // The call ends now, and the way out must not wait behind every other
  // process of a busy machine (see platform/core/scheduling.h).
  LeaveBulkWorkInSignalHandler();
  if (sig == SIGHUP) {
    hangupSignal = 1;
  } else {
    terminateSignal = sig;
  }
  WakeHostWait();
  errno = saved;
}

void DrainSignalPipe() {
  char buf[64];
  while (signalPipe[0] >= 0 && read(signalPipe[0], buf, sizeof buf) > 0) {
  }
}

void CheckTerminate() {
  if (terminateSignal != 0 && !Terminating()) {
    endingSignal = terminateSignal;
    terminateSignal = 0;
    Halt(0);
  }
}

}  // namespace

void WakeHostWait() {
  if (signalPipe[1] < 0) return;
  const int saved = errno;
  const char b = 0;
  // A full pipe already wakes the poll; the result does not matter.
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &b, 1);
  errno = saved;
}

void AddWaitSource(WaitSource* source) {
  auto& s = Sources();
  if (std::find(s.begin(), s.end(), source) == s.end()) s.push_back(source);
}

void RemoveWaitSource(WaitSource* source) {
  auto& s = Sources();
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

void HostWait(int ms) {
  ++waitCount;
  CheckTerminate();
  TestClock* testClock = ActiveTestClock();
  // A copy: a source's Service may add or remove sources.
  std::vector<WaitSource*> sources = Sources();
  std::vector<pollfd> fds;
  std::vector<int> slot(sources.size(), -1);
  int timeout = ms < 0 ? 0 : ms;
  for (size_t i = 0; i < sources.size(); ++i) {
    const int fd = sources[i]->WaitFd();
    const short events = sources[i]->WaitEvents();
    if (fd >= 0 && events != 0) {
      slot[i] = static_cast<int>(fds.size());
      fds.push_back(pollfd{fd, events, 0});
    }
    const int hint = sources[i]->WaitTimeoutMs();
    if (hint >= 0 && hint < timeout) timeout = hint;
  }
  const int pipeSlot = signalPipe[0] >= 0 ? static_cast<int>(fds.size()) : -1;
  if (pipeSlot >= 0) fds.push_back(pollfd{signalPipe[0], POLLIN, 0});

  int n = 0;
  if (testClock == nullptr && timeout > 0 && RunsIdle()) {
    // Bulk work that would sleep sleeps at the ordinary weight
    // (platform/core/scheduling.h); one that need not wait stays idle.
    n = poll(fds.data(), fds.size(), 0);
    if (n == 0) {
      BlockAtOrdinaryWeight();
      n = poll(fds.data(), fds.size(), timeout);
      UnblockToBulkWork();  // not after a signal that ends the call: its handler unparked the door
    }
  } else {
    n = poll(fds.data(), fds.size(), testClock != nullptr ? 0 : timeout);
  }
  if (n < 0) {
    for (auto& p : fds) p.revents = 0;  // EINTR: a signal; serviced below
  }
  if (pipeSlot >= 0 && (fds[pipeSlot].revents & POLLIN) != 0) DrainSignalPipe();
  if (testClock != nullptr) {
    testClock->AdvanceMs(ms < 0 ? 0 : ms);
    testClock->waits++;
    testClock->waitedMs += ms < 0 ? 0 : ms;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    // Skip a source that an earlier Service removed.
    auto& live = Sources();
    if (std::find(live.begin(), live.end(), sources[i]) == live.end()) continue;
    sources[i]->Service(slot[i] >= 0 ? fds[slot[i]].revents : 0);
  }
  if (testClock != nullptr && testClock->afterWait) testClock->afterWait(testClock->waits);
  CheckTerminate();
}

void HostWaitForEvent(int ms) { HostWait(ActiveTestClock() != nullptr ? std::min(ms, EventSliceMs) : ms); }

void Delay(int ms) {
  const std::int64_t end = MonotonicMs() + (ms < 0 ? 0 : ms);
  do {
    const std::int64_t left = end - MonotonicMs();
    if (left <= 0) break;
    HostWait(static_cast<int>(left));
  } while (true);
}

void InstallSignalHandlers() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking poll must see the signal
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool HangupSignalled() { return hangupSignal != 0; }

std::string EndingSignalName() {
  if (endingSignal == 0) return "";
  const char* abbrev = sigabbrev_np(endingSignal);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(endingSignal);
}

bool TerminateSignalled() { return terminateSignal != 0; }

void ClearHangupForTest() { hangupSignal = 0; }
long HostWaitCount() { return waitCount; }

}  // namespace platform
