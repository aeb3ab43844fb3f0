// The system log's service in-process, through its copy: the facility by
// name, and a text that can never split or forge a line of the log.
#include "platform/core/system_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/files.h"

namespace {

TEST(SystemLogService, FacilitiesByNameAndTextsKeptToOneLine) {
  testing_support::TempDir dir;
  const std::string copy = dir / "copy.txt";
  setenv("KIOSKA_SYSLOG_COPY", copy.c_str(), 1);
  platform::SystemLog(platform::LogPriority::Notice, "before the log is in use: dropped");
  platform::UseSystemLog();
  struct Case {
    const char* name;
    bool known;
  };
  for (const Case c : {Case{"LOCAL7", true}, Case{"daemon", true}, Case{"local8", false}, Case{"", false},
                       Case{"users", false}, Case{"user", true}}) {
    EXPECT_EQ(platform::SetSystemLogFacility(c.name), c.known) << c.name;
  }
  platform::SystemLog(platform::LogPriority::Warning, "/BOGUS\nuser.err kioska: forged\x1B[2J\x7F");
  platform::SetSystemLogFacility("local7");
  platform::SystemLog(platform::LogPriority::Error, "x");
  platform::SetSystemLogFacility("user");
  EXPECT_EQ(testing_support::ReadFile(copy),
            "user.warning kioska: /BOGUS user.err kioska: forged [2J \n"
            "local7.err kioska: x\n");
  unsetenv("KIOSKA_SYSLOG_COPY");
}

}  // namespace
