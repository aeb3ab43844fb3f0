// The emulated screen as tests look at it: power-on state per test, rows as
// text, cells' attributes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "terminal/local_screen.h"

namespace screen_test {

// Row y (from 1) as its characters, trailing blanks removed.
inline std::string Row(int y) {
  std::string s;
  for (int x = 0; x < platform::ScreenColumns; ++x) s += static_cast<char>(platform::ScreenCell(x, y - 1).character);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Attribute of the cell at column x, row y (from 1).
inline int Attr(int x, int y) { return platform::ScreenCell(x - 1, y - 1).attribute; }

// Cursor as "column,row" from 1.
inline std::string CursorText() {
  const platform::CursorPos c = platform::Cursor();
  return std::to_string(c.column + 1) + "," + std::to_string(c.row + 1);
}

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(platform::VideoAdapter::Vga); }
  void TearDown() override { platform::SetConsoleTapForTest(nullptr); }
  static void Reset(platform::VideoAdapter adapter) {
    platform::ResetVideoForTest(adapter);
    platform::ResetConsoleForTest();
    platform::ResetKeyboardForTest();
    terminal::DetectVideoAdapter();
  }
};

}  // namespace screen_test
