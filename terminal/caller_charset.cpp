/*
 * Turns the /CHARSET switch into a line setting once the port is open. The switch text is parsed
 * first, and a bad value ends the door. Only an automatic choice for an ANSI caller on a real port
 * sends the probe, whose loop collects bytes and has the answer parser judge them after each one.
 */
#include "terminal/caller_charset.h"

#include <algorithm>

#include "call/command_line.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/lines/line_settings.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"
#include "terminal/caller_io.h"
#include "terminal/serial_driver.h"

namespace terminal {
namespace {

constexpr std::string_view Probe = "\r\xC3\xA9\x1B[6n";  // U+00E9, one column in UTF-8
constexpr std::string_view ProbeErase = "\r  \r";
constexpr int ProbeWaitMs = 2000;
constexpr int Utf8Column = 2;

// The deadline is looked at between any two bytes, not only when the line
// is quiet: a caller who never stops sending must not hold the probe open.
bool ProbeFindsUtf8(int port) {
  SendToModem(port, Probe);
  std::string answer;
  const std::int64_t deadline = platform::MonotonicMs() + ProbeWaitMs;
  int column = 0;
  while (column == 0 && ComCarrier(port)) {
    const std::int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) break;
    std::uint8_t b = 0;
    if (!ComGetChar(port, b)) {
      // Waits at most 100 ms at a time, so a lost carrier is noticed well before the deadline.
      platform::HostWait(static_cast<int>(std::min<std::int64_t>(left, 100)));
      continue;
    }
    // Only what may belong to the answer is kept: from its ESC on.
    if (b == 0x1B) answer.clear();
    if (b == 0x1B || !answer.empty()) answer += static_cast<char>(b);
    column = ProbeAnswerColumn(answer);
    // Seventeen bytes without a usable column are given up; collecting starts again at the next
    // ESC.
    if (column == 0 && answer.size() > 16) answer.clear();
  }
  // Sent after a timeout too. If the carrier is gone, this send ends the door and nothing is
  // returned.
  SendToModem(port, ProbeErase);
  return column == Utf8Column;
}

}  // namespace

CharsetChoice ParseCharsetChoice(std::string_view value) {
  const std::string v = common::UpperCase(value);
  if (v.empty() || v == "CP437") return CharsetChoice::Cp437;
  if (v == "UTF8" || v == "UTF-8") return CharsetChoice::Utf8;
  if (v == "AUTO") return CharsetChoice::Auto;
  return CharsetChoice::Unknown;
}

// Works on the text gathered so far, so 0 also means "not yet". For example, ESC[12;2R gives 2,
// while ESC[12;2 gives 0 until the R arrives.
int ProbeAnswerColumn(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\x1B' || bytes[1] != '[') return 0;
  const std::size_t end = bytes.find('R', 2);
  if (end == std::string_view::npos) return 0;
  const std::string_view params = bytes.substr(2, end - 2);
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos || semicolon == 0) return 0;
  const std::string_view column = params.substr(semicolon + 1);
  // Four digits at most keep the value within 9999, so the sum below cannot overflow.
  if (column.empty() || column.size() > 4) return 0;
  int value = 0;
  for (char c : params.substr(0, semicolon)) {
    if (c < '0' || c > '9') return 0;
  }
  for (char c : column) {
    // A second semicolon ends up in the column text and is refused here.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void SetUpCallerCharset(int port, bool ansi) {
  const std::string value = call::SwitchValue("/CHARSET");
  const CharsetChoice choice = ParseCharsetChoice(value);
  if (choice == CharsetChoice::Unknown) {
    platform::LocalScreenLine("/CHARSET=" + value + " is not a character set the door knows;");
    platform::LocalScreenLine("use /CHARSET=CP437, /CHARSET=UTF8 or /CHARSET=AUTO.");
    sys::StopForFailure(1, "/CHARSET=" + value, "not a character set the door knows: use CP437, UTF8 or AUTO");
  }
  // Comes after the check of the value, so an unknown one stops a local call as well.
  if (port == 0) return;  // a local call: the sysop's screen draws code page 437 itself
  bool utf8 = choice == CharsetChoice::Utf8;
  if (choice == CharsetChoice::Auto && ansi) utf8 = ProbeFindsUtf8(port);
  // Set only after the probe, whose bytes are already UTF-8 and must go out untranslated.
  if (utf8) platform::SetLineCharset(port, platform::LineCharset::Utf8);
}

}  // namespace terminal
