// Switch lookup on the assembled command line, as a table of cases.
#include <gtest/gtest.h>

#include "call/command_line.h"

namespace {

struct SwitchCase {
  const char* line;
  const char* name;
  bool flag;          // HasSwitch
  const char* value;  // SwitchValue
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, FlagAndValue) {
  const SwitchCase& c = GetParam();
  call::CommandLine = c.line;
  EXPECT_EQ(call::HasSwitch(c.name), c.flag) << c.line << " / " << c.name;
  EXPECT_EQ(call::SwitchValue(c.name), c.value) << c.line << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SwitchTable,
    ::testing::Values(SwitchCase{" -dat=C:\\SF\\SFMAIN.DAT", "/DAT", false, "C:\\SF\\SFMAIN.DAT"},
                      SwitchCase{" /DAT=C:\\SF\\SFMAIN.DAT", "/DAT", false, "C:\\SF\\SFMAIN.DAT"},
                      // A dash ends a value unless it is quoted.
                      SwitchCase{" /LOG=C:\\MY-LOG.TXT", "/LOG", false, "C:\\MY"},
                      SwitchCase{" /LOG=\"C:\\MY-LOG.TXT\"", "/LOG", false, "C:\\MY-LOG.TXT"},
                      SwitchCase{" /LOG:'C:\\MY LOG.TXT' /L", "/LOG", false, "C:\\MY LOG.TXT"},
                      // /L is not found inside /LOG=... or /LONG, and is found at the end or
                      // before another switch.
                      SwitchCase{" /LOG=X", "/L", false, ""}, SwitchCase{" /LONG", "/L", false, ""},
                      SwitchCase{" /LOG=X /L", "/L", true, ""}, SwitchCase{" /L/ANSI", "/L", true, ""},
                      SwitchCase{" /L/ANSI", "/ANSI", true, ""}, SwitchCase{" /l -ansi", "/ANSI", true, ""},
                      // /DAT at the very end is found but has no value.
                      SwitchCase{" /NOLOG /DAT", "/DAT", true, ""}, SwitchCase{" /DAT= /NOLOG", "/DAT", false, ""},
                      SwitchCase{" /DAT=/X", "/DAT", false, ""},
                      SwitchCase{" /P=C:\\SF /POS=12", "/P", false, "C:\\SF"},
                      SwitchCase{" /P=C:\\SF /POS=12", "/POS", false, "12"},
                      // A quoted Linux path never turns on a switch named inside it.
                      SwitchCase{" /LOG=\"/var/debug/x.log\"", "/DEBUG", false, ""},
                      SwitchCase{" /LOG=\"/var/debug/x.log\"", "/LOG", false, "/var/debug/x.log"},
                      SwitchCase{" /LOG=\"/srv/bbs/callers-log.txt\" /DEBUG", "/DEBUG", true, ""},
                      SwitchCase{"", "/L", false, ""}));

TEST(EnvValue, NamesTrimmedAndUpperCasedLastWins) {
  const std::vector<std::string> env = {"PATH=/bin",    " sfpath = C:\\SF ", "KX=YES",
                                        "SFPATH=D:\\X", "NOEQUALS",          "kx=no"};
  EXPECT_EQ(call::EnvValueIn(env, "SFPATH"), "D:\\X");
  EXPECT_EQ(call::EnvValueIn(env, "kx"), "no");
  EXPECT_EQ(call::EnvValueIn(env, "PATH"), "/bin");
  EXPECT_EQ(call::EnvValueIn(env, ""), "");
  EXPECT_EQ(call::EnvValueIn(env, "MISSING"), "");
  EXPECT_EQ(call::EnvValueIn({" sfpath = C:\\SF "}, "SFPATH"), "C:\\SF");
}

}  // namespace
