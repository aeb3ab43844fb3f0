// The host wait: the one blocking wait of the whole door.
//
// Every wait loop of the door (delays, PauseOrKey, each pass of WaitKey,
// SendText's wait for the transmit buffer, the serial driver's 1 ms waits)
// goes through HostWait, which blocks in poll() on the registered sources (the
// caller's lines, the sysop's terminal, the signal pipe) for at most the time
// asked, then services every source and returns. Nothing spins: a door that
// waits for a key or for a stalled caller uses no measurable CPU.
//
// With a TestClock installed (platform/core/clock.h) the poll does not block and
// the clock is advanced by the time asked, so tests count waits.
//
// Signals: SIGTERM and SIGINT end the program through the exit handlers with
// code 0 at the next host wait; SIGHUP is remembered (HangupSignalled) for the
// line layer, which turns it into a lost carrier; SIGPIPE is ignored, so a
// write to a closed peer gives EPIPE instead of killing the door.
#pragma once

#include <string>

namespace platform {

// Something that wants a share of every host wait.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // The descriptor to poll now, or -1 for none.
  virtual int WaitFd() const = 0;
  // The poll events wanted on it now (POLLIN, POLLOUT, ...); 0 for none.
  virtual short WaitEvents() const = 0;
  // The longest the wait may block before this source must be serviced again
  // (for example a renderer's next frame), or -1 when it does not care.
  virtual int WaitTimeoutMs() const { return -1; }
  // Called once after every poll of every host wait, with the events poll
  // returned for WaitFd (0 when none, or when it was not polled).
  virtual void Service(short revents) = 0;
};

// Sources are serviced in the order they were added. Removing a source that
// is not registered does nothing.
void AddWaitSource(WaitSource* source);
void RemoveWaitSource(WaitSource* source);

// Blocks for at most ms (0: just poll), services every source and returns
// early when a polled descriptor became ready. May Halt (SIGTERM, SIGINT).
void HostWait(int ms);

// A wait that only an event or a deadline ends (the key wait): as HostWait,
// for at most ms. A test clock has no events, only the keys a test hands over
// after each wait, so there it passes at most EventSliceMs, as a caller's key
// would end the wait within that.
inline constexpr int EventSliceMs = 100;
void HostWaitForEvent(int ms);

// Waits ms milliseconds in total, in host waits (a plain delay: no key check).
void Delay(int ms);

// Ends the current (or next) blocking poll of HostWait early. Safe in a
// signal handler; for handlers of other signals (a terminal's resize).
void WakeHostWait();

// Installs the signal dispositions above. Called once at program start.
void InstallSignalHandlers();

// True once SIGHUP has arrived (it stays true).
bool HangupSignalled();
// True while a SIGTERM or SIGINT waits for the next host wait to end the
// program (a child's wait ends the child first).
bool TerminateSignalled();

// The signal whose arrival ended the program ("SIGTERM"), or "" when none did.
std::string EndingSignalName();

// For tests: forget a SIGHUP.
void ClearHangupForTest();

// For tests and diagnostics: how many host waits ran.
long HostWaitCount();

}  // namespace platform
