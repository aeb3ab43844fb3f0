// The run time's termination rules and the host wait with a test clock.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"

namespace {

// Trace shared by the handlers below: each appends its letter, so the string spells the order they
// ran in. It outlives a test, so tests clear it first.
std::string order;
void HandlerA() { order += "A"; }
void HandlerB() { order += "B"; }
void HandlerHalting() {
  order += "H";
  platform::Halt(7);
}

TEST(Runtime, HandlersRunLastInstalledFirstEachOnce) {
  order.clear();
  platform::AddExitHandler(HandlerA);
  platform::AddExitHandler(HandlerB);
  const int code = platform::RunProgramMain([] { platform::Halt(3); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, "BA");
  // The chain is empty afterwards: nothing runs twice.
  EXPECT_EQ(platform::RunProgramMain([] {}), 0);
  EXPECT_EQ(order, "BA");
}

TEST(Runtime, HaltInsideHandlerSetsCodeAndChainGoesOn) {
  order.clear();
  platform::AddExitHandler(HandlerA);
  platform::AddExitHandler(HandlerHalting);
  platform::AddExitHandler(HandlerB);
  // B runs first, then H, whose Halt(7) replaces the pending code 1, and A still runs after it.
  EXPECT_EQ(platform::RunProgramMain([] { platform::Halt(1); }), 7);
  EXPECT_EQ(order, "BHA");
}

TEST(Runtime, HaltCaughtReportsCodeWithoutRunningHandlers) {
  order.clear();
  platform::AddExitHandler(HandlerA);
  // Only the low byte of the code survives: 300 - 256 = 44.
  EXPECT_EQ(platform::HaltCaught([] { platform::Halt(300); }), 300 & 0xFF);
  // -1 lies outside the byte range, so "no halt" cannot be confused with Halt(0).
  EXPECT_EQ(platform::HaltCaught([] {}), -1);
  EXPECT_EQ(order, "");
  // HandlerA is still installed after both catches; running the chain here shows it was pending,
  // not dropped.
  platform::RunExitHandlersForTest();
  EXPECT_EQ(order, "A");
}

TEST(Runtime, RunErrorReportsNumberAndHaltsWithIt) {
  // Static, so the lambda can use it without a capture.
  static std::string seen;
  platform::SetRunErrorSink([](std::string_view line) { seen = std::string(line); });
  EXPECT_EQ(platform::HaltCaught([] { platform::RunError(101); }), 101);
  EXPECT_EQ(seen, "Runtime error 101");
  platform::SetRunErrorSink(nullptr);
}

TEST(TestClock, DateFieldsAndMidnight) {
  platform::TestClock clock;
  clock.Set(2026, 12, 31, 23, 59, 59, 50);
  platform::SetTestClock(&clock);
  platform::DosDateTime t = platform::Now();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.hundredths, 50);
  // 59.50 s plus 600 ms is 60.10 s, which carries through every field into the new year and leaves
  // 10 hundredths.
  platform::HostWait(600);
  t = platform::Now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  // The clock is a local, so its pointer must be withdrawn before it goes out of scope.
  platform::SetTestClock(nullptr);
}

TEST(TestClock, DelayIsCountedNotSatThrough) {
  platform::TestClock clock;
  clock.Set(1994, 3, 7, 12, 0, 0);
  platform::SetTestClock(&clock);
  platform::Delay(3000);
  EXPECT_EQ(clock.waitedMs, 3000);
  EXPECT_EQ(platform::Now().second, 3);
  platform::SetTestClock(nullptr);
}

}  // namespace
