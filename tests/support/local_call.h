// A local call in-process: the emulated PC at power-on, a test clock that
// stands at noon on the given day until the door waits, every byte sent to
// "CON" collected in sent_, and the call's values of a plain caller with an
// hour granted from noon. Header-only: a test that uses it links the door.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "call/door_info.h"
#include "platform/core/clock.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/ansi_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"

namespace testing_support {

class LocalCallTest : public ::testing::Test {
 protected:
  // The day the clock shows (at 12:00:00).
  void StartCall(int year, int month, int day) {
    platform::ResetVideoForTest(platform::VideoAdapter::Vga);
    platform::ResetKeyboardForTest();
    platform::ResetConsoleForTest();
    platform::ResetFileRuntimeForTest();
    terminal::DetectVideoAdapter();
    clock_.Set(year, month, day, 12, 0, 0);
    platform::SetTestClock(&clock_);
    platform::SetConsoleTapForTest([this](std::string_view b) { sent_ += b; });
    call::DoorInfo = call::DoorInfoRecord{};
    call::DoorInfo.userName = "John Smith";
    call::DoorInfo.thisTime = 60;
    call::DoorInfo.timeOn = 12 * 3600;
    call::PortNumber = 0;
    terminal::OutputInterrupted = false;
  }
  void TearDown() override {
    platform::SetConsoleTapForTest(nullptr);
    platform::SetTestClock(nullptr);
  }
  // Keys waiting in the local keyboard now.
  static void PushKeys(std::string_view keys) {
    for (char c : keys) platform::PushBiosKey({static_cast<std::uint8_t>(c), 0});
  }

  platform::TestClock clock_;
  std::string sent_;
};

}  // namespace testing_support
