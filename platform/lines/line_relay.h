// A relay between a caller's line and a child program that needs the line on
// one descriptor for both directions (lrzsz reads and writes its standard
// input): the child gets one end of a socketpair, and while it runs the door
// copies bytes between the other end and the line, through a filter for each
// direction (none: the bytes pass unchanged; a telnet line plugs in its
// escaping here, and its answers to the caller's commands).
//
// While it relays the door does nothing else, as while any child runs. The
// child's wait (platform/programs/spawn.h) drives the relay in steps: the descriptors
// to poll, then what the poll found, and once the child has ended what it
// wrote last, which still reaches the line (within about 2 s). When the
// line's peer leaves (end of input, an error on either descriptor) the relay
// stops copying and LineLost says so; the door treats the line as a lost
// carrier.
//
// Memory is bounded whatever either side sends: each direction holds at most
// PendingCap bytes, and a side is read only while its bytes (as the filter
// may grow them) fit. A side that is not read is held back by the kernel's
// buffers; nothing is dropped while its reader lives.
#pragma once

#include <poll.h>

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

struct RelayFilters {
  RelayFilter toChild;  // the caller's bytes
  RelayFilter toLine;   // the child's bytes
  // The most bytes toLine writes for one byte it is given.
  std::size_t toLineGrowth = 1;
  // The line's own answers to what the caller sent (telnet), queued by
  // toChild: they go to the caller ahead of the child's next bytes, as room
  // allows, and while they wait the caller is not read, so that no caller
  // can make them grow. Empty: the line has none.
  std::function<std::string&()> answers;
};

class LineRelay {
 public:
  static constexpr std::size_t PendingCap = 16384;

  // lineIn and lineOut are the line's descriptors (the same one for a
  // socket); the relay makes them non-blocking while it lives and puts their
  // flags back afterwards. nullptr when no socketpair can be had.
  static std::unique_ptr<LineRelay> Create(int lineIn, int lineOut, RelayFilters filters);
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // The child's end (close-on-exec; passed on with dup2), until the child
  // has started with its own copy and CloseChildEnd lets go of it.
  int ChildFd() const { return childEnd_; }
  void CloseChildEnd();
  bool LineLost() const { return lineLost_; }
  // The caller is gone (SIGHUP, or the relay found it so): nothing is copied
  // any more, and the child's side of the socketpair sees its end.
  void LoseLine();

  // The descriptors to poll now, appended to fds; none once the line is lost,
  // so a hung-up descriptor never makes the poll return at once.
  void AddToPoll(std::vector<pollfd>& fds);
  // After that poll (the same fds): moves what is ready. True when a byte
  // moved either way.
  bool Serve(const std::vector<pollfd>& fds);
  // After the child's end: what it wrote last reaches the line, for at most
  // budgetMs.
  void FlushToLine(int budgetMs);

  // The bytes held for each side, for the bound above.
  std::size_t PendingToChild() const { return toChild_.pending.size(); }
  std::size_t PendingToLine() const { return toLine_.pending.size(); }

 private:
  LineRelay(int lineIn, int lineOut, int doorEnd, int childEnd, RelayFilters filters);
  struct Direction {
    int from;
    int to;
    RelayFilter filter;
    std::size_t growth;
    std::string pending;  // filtered, not yet written
    bool ended = false;   // nothing more comes from `from`
  };
  bool RoomToRead(const Direction& d) const;
  void TakeAnswers();
  // One step of a direction (fromLine: the caller's bytes to the child):
  // read when there is room, write what is pending. false when the line's
  // side failed (its input ended or broke, or its output broke).
  bool Move(Direction& d, bool readable, bool writable, bool fromLine, bool& moved);

  int lineIn_;
  int lineOut_;
  int doorEnd_;
  int childEnd_;
  int savedIn_ = -1;
  int savedOut_ = -1;
  Direction toChild_;
  Direction toLine_;
  std::function<std::string&()> answers_;
  bool lineLost_ = false;
  // Where AddToPoll put this relay's descriptors: line in, line out (the same
  // slot for one descriptor), the door's end; -1 when none were.
  int slotIn_ = -1;
  int slotOut_ = -1;
  int slotDoor_ = -1;
};

}  // namespace platform
