// The local console's ANSI interpreter, fed whatever a caller's text or an
// ad may hold, split over writes at the input's own chosen points: the
// cursor never leaves the 80 x 25 screen, nothing shown ever types a key
// into the local keyboard, and whatever state the bytes leave, the
// interpreter is back to plain text within one longest sequence.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/local_output.h"
#include "platform/pc/video.h"

using fuzz::Require;

namespace {

void CursorOnScreen(const char* when) {
  const platform::CursorPos at = platform::Cursor();
  Require(at.column >= 0 && at.column < platform::ScreenColumns && at.row >= 0 && at.row < platform::ScreenRows,
          std::string("cursor off the screen ") + when);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    fuzz::EnterBoardDirectory();
    return true;
  }();
  (void)ready;
  platform::ResetVideoForTest(platform::VideoAdapter::Vga);
  platform::ResetConsoleForTest();
  platform::ResetKeyboardForTest();
  FuzzedDataProvider input(data, size);
  while (input.remaining_bytes() > 0) {
    const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string bytes = input.ConsumeBytesAsString(chunk);
    platform::LocalConsoleWrite(bytes);
    CursorOnScreen("after a write");
  }
  Require(platform::BiosKeyRoom() == platform::BiosKeyBufferSize, "console output typed a key");
  // 0x01 ends a sequence (a control byte) and is swallowed inside a quoted
  // key text, which it cannot end: after more than the longest sequence of
  // them, the next text shows as itself.
  platform::LocalConsoleWrite(std::string(300, '\x01'));
  platform::LocalConsoleWrite("\rQ");
  const platform::CursorPos at = platform::Cursor();
  Require(at.column == 1, "text after a sequence did not move the cursor");
  Require(platform::ScreenCell(0, at.row).character == 'Q', "text after a sequence not shown");
  CursorOnScreen("at the end");
  return 0;
}
