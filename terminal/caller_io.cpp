#include "terminal/caller_io.h"

#include <array>
#include <cstddef>

#include "call/call_trace.h"
#include "call/command_line.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/core/scheduling.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/local_output.h"
#include "platform/sysop_terminal/renderer.h"
#include "system/errors.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace terminal {

using call::PortNumber;
using common::SecondsSinceMidnight;
bool OutputInterrupted = false;
std::string StatusLabel1;
std::string StatusLabel2;

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr std::uint8_t Bs = 8;
constexpr std::uint8_t Del = 127;
constexpr std::uint8_t Esc = 27;
constexpr std::uint8_t CrKey = 13;

// How long one pass of the transmitter's wait may block. Line events end the
// block at once; this only bounds how late the clock check can be.
constexpr int WaitSliceMs = 100;

const char* const ResetSequence = "\x1B[0m";

// The sysop's copy of what is sent goes to the console in runs rather than
// one call per character. A run never outlives the send that made it, and is
// written out before the send waits or ends the call, so the screen is
// behind by part of one send at most, and only between two frames.
struct LocalRun {
  std::array<char, 256> bytes;
  std::size_t size = 0;
};
LocalRun localRun;

void FlushLocal() {
  if (localRun.size == 0) return;
  platform::LocalConsoleWrite(std::string_view(localRun.bytes.data(), localRun.size));
  localRun.size = 0;
}

void PutLocal(char c) {
  localRun.bytes[localRun.size++] = c;
  if (localRun.size == localRun.bytes.size()) FlushLocal();
}

// Lost carrier: the caller gets nothing, the local screen a blank line, and
// the exit handlers close the port with DTR low.
[[noreturn]] void EndAsLostCarrier(std::string_view reason = "carrier lost") {
  call::NoteCallEnd(platform::HangupSignalled() ? "carrier lost: SIGHUP" : reason);
  FlushLocal();
  platform::LocalScreenWrite("\r\n");
  platform::Halt(0);
}

void CheckCarrier(int port) {
  if (port != 0 && !ComCarrier(port)) EndAsLostCarrier();
}

// On a local call the sysop's terminal is the caller's line: when it goes
// away (the terminal closed, SIGHUP) no key can ever come, and the call ends
// as a lost carrier does instead of waiting out the idle limit.
void CheckLocalTerminal(int port) {
  if (port == 0 && (platform::SysopTerminalLost() || platform::HangupSignalled())) {
    EndAsLostCarrier("the local terminal went away");
  }
}

// Bytes from the caller are read from the host line only in a host wait, and
// output to a caller whose line keeps up never waits for the transmitter, so a
// long listing would not see a key, an XOFF, a hang-up signal or SIGTERM until
// it ended. After one host output buffer's worth of characters sent without a
// host wait, a zero-length one is made: the line is serviced once per buffer
// that the emulation writes out, never once per character.
constexpr long ServiceEveryChars = static_cast<long>(platform::LineBufferBytes);

void KeepLineServiced() {
  static long seenWaits = -1;
  static long charsSince = 0;
  if (platform::HostWaitCount() != seenWaits) {
    seenWaits = platform::HostWaitCount();
    charsSince = 0;
  }
  if (charsSince == ServiceEveryChars) {
    FlushLocal();
    platform::HostWait(0);
    seenWaits = platform::HostWaitCount();
    charsSince = 0;
  }
  ++charsSince;
}

// Waits until the driver's transmit ring is empty. A caller who stalls the
// output (XOFF, CTS low) cannot hold the node past the call's time: once no
// minute is left the wait ends the program as a lost carrier does.
void WaitForTransmitter(int port) {
  KeepLineServiced();
  while (true) {
    CheckCarrier(port);
    if (ComOutputCount(port) == 0) return;
    if (MinutesLeft() == 0) EndAsLostCarrier("time used up");
    FlushLocal();
    platform::HostWait(WaitSliceMs);
  }
}

void SendEach(int port, std::string_view text, bool toConsole) {
  for (char c : text) {
    if (port != 0) WaitForTransmitter(port);
    if (toConsole) PutLocal(c);
    if (port != 0) (void)ComPutChar(port, static_cast<std::uint8_t>(c));
  }
  FlushLocal();
}

// What an editor does with a key: act on it, store it, or forget it.
enum class KeyUse { Store, Backspace, Enter, Drop };

// Classifies a key for the line editors and swallows the rest of an escape
// sequence that starts with it.
KeyUse ClassifyEditorKey(int port, std::uint8_t& key) {
  if (key == CrKey) return KeyUse::Enter;
  if (key == Bs || key == Del) {
    key = Bs;
    return KeyUse::Backspace;
  }
  if (key == Esc) {
    std::uint8_t next = WaitKey(port);
    if (next == '[' || next == 'O') {
      // Parameters and intermediates (0x20-0x3F) up to the final byte.
      do {
        next = WaitKey(port);
      } while (next >= 0x20 && next <= 0x3F);
      return KeyUse::Drop;
    }
    key = next;  // a lone ESC is dropped; the key after it counts on its own
    return ClassifyEditorKey(port, key);
  }
  if (key < 32) return KeyUse::Drop;
  return KeyUse::Store;
}

// The next key an editor gets, classified.
KeyUse NextEditorKey(int port, std::uint8_t& key) {
  key = WaitKey(port);
  return ClassifyEditorKey(port, key);
}

// Backspace in an editor: the last character goes, on the screen too.
void EraseLast(int port, std::string& text) {
  if (text.empty()) return;
  text.pop_back();
  EchoKey(port, Bs);
}

}  // namespace

void SendText(int port, std::string_view text) {
  OutputInterrupted = false;
  SendEach(port, text, true);
}

void SendToModem(int port, std::string_view text) {
  if (PortNumber == 0) {
    SendText(port, text);
    return;
  }
  OutputInterrupted = false;
  SendEach(port, text, false);
}

void Send(std::string_view text) { SendText(PortNumber, text); }

void SendTextBreakable(int port, std::string_view text) {
  for (char c : text) {
    if (port != 0) WaitForTransmitter(port);
    if ((port != 0 && ComCharWaiting(port)) || LocalKeyWaiting()) {
      SendText(port, ResetSequence);
      OutputInterrupted = true;
      return;
    }
    PutLocal(c);
    if (port != 0) {
      while (!ComPutChar(port, static_cast<std::uint8_t>(c))) {
        CheckCarrier(port);
      }
    }
  }
  FlushLocal();
}

void ResetColors(int port) { SendText(port, ResetSequence); }

void ClearInput(int port) {
  FlushLocalKeys();
  if (port != 0) ComPurgeInput(port);
}

namespace {

// A pause of the hang-up that a lost carrier cuts short: the modem has hung
// up already (or SIGHUP said the caller left), so the next step comes at once
// and ends the call as it would have after the pause.
void HangUpPause(int port, int ms) {
  const std::int64_t end = platform::MonotonicMs() + ms;
  for (std::int64_t left = ms; left > 0 && ComCarrier(port); left = end - platform::MonotonicMs()) {
    platform::HostWait(static_cast<int>(left));
  }
}

}  // namespace

// Where no modem can be behind the line (a socket, pipes, a board's relay),
// the escape and "ATH" would only reach the caller's screen after six seconds
// of pauses: the line is closed at once, once what was sent has gone out.
void HangUpAndExit() {
  if (PortNumber == 0) platform::Halt(0);
  if (platform::LineMayHaveModem(PortNumber)) {
    HangUpPause(PortNumber, 3000);
    SendToModem(PortNumber, "\x01\x01\x01");
    HangUpPause(PortNumber, 1500);
    ClearInput(PortNumber);
    SendToModem(PortNumber, "ATH\r");
    HangUpPause(PortNumber, 1500);
  }
  ComClose(PortNumber);
  platform::Halt(0);
}

void LogOffIdle(int port) {
  call::NoteCallEnd("idle");
  SendText(port, "\r\n\r\nYou are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n\r\n");
  HangUpAndExit();
}

namespace {

// The call's allowance less the time since it began, a call begun before
// midnight included (the seconds since midnight start again there). Wide:
// the door information is outside input.
std::int64_t SecondsLeft(std::int32_t now) {
  const call::DoorInfoRecord& info = call::DoorInfo;
  std::int64_t remaining = std::int64_t{info.thisTime} * 60 + info.timeOn + info.extraTime - now;
  if (now < info.timeOn) remaining -= SecondsPerDay;
  return remaining;
}

}  // namespace

int MinutesLeft() {
  // 32-bit arithmetic as the door has always done it: an absurd allowance
  // wraps instead of overflowing.
  const auto remaining = static_cast<std::int32_t>(SecondsLeft(SecondsSinceMidnight()));
  if (remaining <= 0) return 0;
  return static_cast<std::uint16_t>(remaining / 60 + 1);
}

void UpdateStatusLine(int port) {
  if (port == 0) return;
  CheckCarrier(port);
  if (StatusLabel1.empty()) return;
  const std::string line1 =
      common::CenterText(StatusLabel1 + " has " + common::NumberText(MinutesLeft()) + " minutes left ", 80, ' ');
  WriteAt(1, 1, StatusForeground, StatusBackground, line1);
  WriteAt(1, 2, StatusForeground, StatusBackground, common::CenterText(StatusLabel2, 80, ' '));
  DrawHLine(1, 80, 3, StatusForeground, StatusBackground, 2);
}

namespace {

// Seconds from now to the next moment at which a pass of WaitKey has
// something new to do when no key comes: the minutes left change (the status
// line's figure, and at 0 the time limit), the idle warning, the log-off, or
// midnight (the seconds since midnight start again there). Keys and line
// events end the wait before it.
std::int32_t SecondsToNextDeadline(std::int32_t deadline, bool warned) {
  const std::int32_t now = SecondsSinceMidnight();
  std::int32_t next = SecondsPerDay - now;
  const auto sooner = [&](std::int64_t at) {
    if (at > 0 && at < next) next = static_cast<std::int32_t>(at);
  };
  const std::int64_t remaining = SecondsLeft(now);
  // MinutesLeft is remaining / 60 + 1: it drops when remaining crosses a multiple of 60.
  if (remaining > 0) sooner(remaining % 60 + 1);
  if (!warned) sooner(std::int64_t{deadline} - 60 + 1 - now);
  sooner(std::int64_t{deadline} + 1 - now);
  return std::max<std::int32_t>(next, 1);
}

// The next key from the sysop or the caller, 0 when none is waiting or the
// byte gives no key. took says whether a byte was taken at all. Alt-F2 at
// the console ends the door.
std::uint8_t TakeKey(int port, bool& took) {
  took = true;
  if (LocalKeyWaiting()) {
    std::uint8_t key = ReadLocalKey();
    if (OutputInterrupted && key == ' ') {
      key = 0;
      OutputInterrupted = false;
    }
    if (key == KeyAltF2) {
      call::NoteCallEnd("Alt-F2 at the sysop's keyboard");
      platform::Halt(0);
    }
    return key;
  }
  std::uint8_t key = 0;
  if (port != 0 && ComGetChar(port, key)) {
    if (OutputInterrupted) {
      platform::LocalScreenWrite("Ihow");
      OutputInterrupted = false;
      if (key == ' ') key = 0;
    }
    return key;
  }
  took = false;
  return 0;
}

// A minute before the idle log-off: three bells, the warning, and the text
// that stood before the cursor on its row sent again, so the caller sees
// what they were typing.
void WarnOfIdleLogOff(int port) {
  std::string captured;
  const int x = ScreenWhereX();
  const int y = ScreenWhereY();
  for (int col = 1; col < x; ++col) captured += static_cast<char>(ReadScreenChar(col, y));
  for (int i = 0; i < 3; ++i) {
    SendToModem(port, "\x07");
    platform::Delay(1000);
  }
  SendText(port, "\r\nYou have another minute to execute a\r\ncommand or you will be logged off!\r\n");
  SendText(port, captured);
}

}  // namespace

std::uint8_t WaitKey(int port) {
  std::int32_t deadline = SecondsSinceMidnight() + IdleLimit;
  bool warned = false;
  while (true) {
    CheckLocalTerminal(port);
    UpdateStatusLine(port);
    bool took = false;
    std::uint8_t key = TakeKey(port, took);
    if (MinutesLeft() == 0) {
      call::NoteCallEnd("time used up");
      SendText(port, "\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n");
      HangUpAndExit();
    }
    if (deadline > SecondsPerDay - 1 && SecondsSinceMidnight() < 50000) deadline -= SecondsPerDay - 1;
    if (!warned && SecondsSinceMidnight() > deadline - 60) {
      warned = true;
      WarnOfIdleLogOff(port);
    }
    if (SecondsSinceMidnight() > deadline) LogOffIdle(port);
    if (key == Lf) key = 0;
    if (key != 0) return key;
    // A byte that gave no key (NUL, LF, a swallowed space) may have more
    // behind it: the next pass takes them at once, as the passes never pause.
    if (!took) {
      // Waiting for the caller: whatever bulk output came before is over.
      platform::SetBulkWork(false);
      platform::HostWaitForEvent(SecondsToNextDeadline(deadline, warned) * 1000);
    }
  }
}

std::uint8_t GetChoice(int port, std::string_view allowed, std::uint8_t defaultKey) {
  const std::string keys = common::UpperCase(allowed);
  while (true) {
    std::uint8_t key = WaitKey(port);
    if (key == CrKey) key = defaultKey;
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    if (keys.find(static_cast<char>(key)) != std::string::npos) return key;
  }
}

void EchoKey(int port, std::uint8_t key) {
  auto both = [port](char c) {
    if (port != 0) (void)ComPutChar(port, static_cast<std::uint8_t>(c));
    platform::LocalScreenWrite(std::string_view(&c, 1));
  };
  if (key == CrKey) {
    both(Lf);
    both(Cr);
  } else if (key == Bs) {
    both(static_cast<char>(Bs));
    both(' ');
    both(static_cast<char>(Bs));
  } else {
    both(static_cast<char>(key));
  }
}

std::string InputText(int port) {
  std::string text;
  while (true) {
    std::uint8_t key = 0;
    const KeyUse use = NextEditorKey(port, key);
    if (use == KeyUse::Backspace) {
      EraseLast(port, text);
    } else if (use != KeyUse::Drop) {
      if (text.size() < common::MaxTextLength) text += static_cast<char>(key);
      EchoKey(port, key);
    }
    UpdateStatusLine(port);
    if (use == KeyUse::Enter) return text;
  }
}

std::string InputField(int port, std::string text, int maximum, std::string_view defaultText) {
  SendText(port, text);
  while (true) {
    std::uint8_t key = 0;
    const KeyUse use = NextEditorKey(port, key);
    if (use == KeyUse::Backspace) {
      EraseLast(port, text);
    } else if (use == KeyUse::Store && static_cast<int>(text.size()) < maximum) {
      text += static_cast<char>(key);
      EchoKey(port, key);
    }
    UpdateStatusLine(port);
    if (use == KeyUse::Enter) break;
  }
  if (text.empty()) {
    SendText(port, defaultText);
    text = std::string(defaultText);
  }
  EchoKey(port, CrKey);
  return text;
}

void InputWrappedLine(int port, std::string& line, std::string& carry, int maximum) {
  SendText(port, line);
  std::uint8_t key = 0;
  while (true) {
    const KeyUse use = NextEditorKey(port, key);
    if (use == KeyUse::Drop) continue;
    if (use == KeyUse::Backspace) {
      EraseLast(port, line);
      continue;
    }
    if (static_cast<int>(line.size()) < maximum && use != KeyUse::Enter) {
      line += static_cast<char>(key);
      EchoKey(port, key);
      continue;
    }
    break;
  }
  const bool lastIsSpace = line.size() >= 75 && line[74] == ' ';
  if (key == CrKey || key == ' ' || lastIsSpace) {
    if (key != CrKey && key != ' ') carry = std::string(1, static_cast<char>(key));
    if (ScreenWhereY() != 1) SendText(port, "\r\n");
    return;
  }
  const int words = common::WordCount(line);
  const int start = common::WordPosition(line, words);
  const std::string word = common::WordSpan(line, words, 1);
  SendText(port, std::string(word.size(), static_cast<char>(Bs)) + std::string(word.size(), ' '));
  if (ScreenWhereY() != 1) SendText(port, "\r\n");
  carry = common::TruncateText(word + static_cast<char>(key), 75);
  line.erase(start > 0 ? static_cast<size_t>(start - 1) : line.size());
}

void OpenCallerPort(int port, std::int32_t rate, int dataBits, int stopBits, char parity) {
  if (port == 0) {
    if (call::HasSwitch("/DEBUG")) platform::LocalScreenWrite("Port not opened - a local connection is made\r\n");
    return;
  }
  PortOptions& options = ComOptions(port);
  options.rxSize = 4096;
  options.txSize = 4096;
  options.xonXoffOut = true;
  options.xonXoffIn = true;
  options.passFlowChars = false;
  if (!call::DoorInfo.dteLock) {
    options.ctsFlow = true;
    options.dtrFlow = true;
    options.rtsFlow = true;
  }
  if (!ComOpen(port, rate, dataBits, stopBits, parity)) {
    platform::LocalScreenWrite("Port failed the open - 001\r\n");
    platform::LocalScreenWrite("Port open error: " + common::NumberText(ComLastError()) + "\r\n");
    platform::LocalScreenWrite("Portnumber is " + common::NumberText(port) + "\r\n");
    platform::LocalScreenWrite("Aborting program...\r\n");
    const std::string why = platform::HostLineFailure(port);
    sys::StopForFailure(ComLastError(), "COM" + common::NumberText(port),
                        why.empty() ? "port open error " + common::NumberText(ComLastError()) : why);
  }
}

void OpenLocalConsole() {
  StatusLabel1.clear();
  StatusLabel2.clear();
  // The console device needs no closing on this host: every byte is in video
  // memory as soon as it is written.
}

}  // namespace terminal
