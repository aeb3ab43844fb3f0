// A relay between a caller's line and a child program that needs the line on
// one descriptor for both directions (lrzsz reads and writes its standard
// input): the child gets one end of a socketpair, and while it runs the door
// copies bytes between the other end and the line, through a filter for each
// direction (none: the bytes pass unchanged; a telnet line plugs in its
// escaping here).
//
// While it relays the door does nothing else, as while any child runs. The
// relay ends when the child exits: what the child wrote last still reaches
// the line (within about 2 s). When the line's peer leaves (end of input, an
// error on either descriptor) or SIGHUP arrives, the child gets SIGHUP, the
// relay stops copying and waits for the child's end; LineLost then says so,
// and the door treats the line as a lost carrier.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One direction's filter: the bytes read, and what to write in their place
// (appended to out). It may keep state between calls.
using RelayFilter = std::function<void(const std::uint8_t* bytes, std::size_t n, std::string& out)>;

class LineRelay {
 public:
  // lineIn and lineOut are the line's descriptors (the same one for a
  // socket); the relay makes them non-blocking while it lives and puts their
  // flags back afterwards. nullptr when no socketpair can be had.
  static std::unique_ptr<LineRelay> Create(int lineIn, int lineOut, RelayFilter toChild, RelayFilter toLine);
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // The child's end (close-on-exec; passed on with dup2).
  int ChildFd() const { return childEnd_; }
  bool LineLost() const { return lineLost_; }

 private:
  friend int RelayUntilChildExits(pid_t pid, const std::vector<LineRelay*>& relays);
  LineRelay(int lineIn, int lineOut, int doorEnd, int childEnd, RelayFilter toChild, RelayFilter toLine);
  struct Direction {
    int from;
    int to;
    RelayFilter filter;
    std::string pending;  // filtered, not yet written
    bool ended = false;   // nothing more comes from `from`
  };
  void CloseChildEnd();
  void LoseLine();
  // One step of a direction (fromLine: the caller's bytes to the child):
  // read when there is room, write what is pending. false when the line's
  // side failed (its input ended or broke, or its output broke).
  bool Move(Direction& d, bool readable, bool writable, bool fromLine);

  int lineIn_;
  int lineOut_;
  int doorEnd_;
  int childEnd_;
  int savedIn_ = -1;
  int savedOut_ = -1;
  Direction toChild_;
  Direction toLine_;
  bool lineLost_ = false;
};

// Waits for the child's end while running the relays; the child's wait
// status (as waitpid gives it), or -1 when it cannot be had.
int RelayUntilChildExits(pid_t pid, const std::vector<LineRelay*>& relays);

}  // namespace platform
