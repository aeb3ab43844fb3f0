// The real door on a telnet line flooded by a caller who never reads: its
// memory stays where it was at the menu, and once the caller reads again the
// call goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bench/flood/flood_caller.h"
#include "bench/measure.h"
#include "tests/e2e/telnet_caller.h"
#include "tests/e2e/write_fixture.h"
#include "tests/support/door_texts.h"

using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ScanPrompt;

namespace {

using namespace write_test;
using namespace telnet_test;

// A sanitized door keeps freed memory in quarantine (up to 256 MB), which
// would count as growth; the plain build ignores the setting.
std::string SanitizerWithoutQuarantine() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
         "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

long PeakKib(pid_t pid) { return bench::ProcStatus(pid, "VmHWM"); }

TEST(TelnetFlood, TheDoorsMemoryStaysAndTheCallGoesOn) {
  // Before answers were capped, two seconds of toggles grew the door by
  // hundreds of megabytes; the door's own buffers are a few KiB.
  constexpr long GrowthLimitKib = 1024;
  for (const char* kind : {"toggles", "unknown", "subneg", "bytewise", "nul"}) {
    Board board;
    board.WriteAds({});
    auto caller = board.Call(DoorInfoFile{}, {"/NOLOG"}, {}, "SFDOORS.DAT",
                             {"KIOSKA_COM1=telnet:fd:10", SanitizerWithoutQuarantine()});
    DoorProcess& door = caller->Door();
    ASSERT_TRUE(door.WaitFor(Opening)) << kind;
    door.Send(ClientAgrees);
    ASSERT_TRUE(caller->At(PressAnyKey, "x")) << kind;
    ASSERT_TRUE(door.WaitFor(MainMenuPrompt)) << kind;
    const long before = PeakKib(door.Pid());
    ASSERT_GT(bench::Flood(door.CallerFd(), kind, 2), 0) << kind;
    EXPECT_LT(PeakKib(door.Pid()) - before, GrowthLimitKib) << kind;
    // The menu's choice, typed again while what the flood left is worked
    // through (a key in the same read as the last NULs may be cleared).
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
      ASSERT_TRUE(bench::SendReading(door.CallerFd(), "2")) << kind;
      answered = caller->Expect(ScanPrompt, 5000);
    }
    ASSERT_TRUE(answered) << kind;
    caller->Send("q");
    EXPECT_TRUE(QuitAtMenu(*caller)) << kind;
  }
}

}  // namespace
