// The door's command line and switch lookup.
//
// `CommandLine` is the DOS command tail (built from argv by the host layer,
// with values holding a blank, "/" or "-" put in double quotes), followed by
// one blank and each line of the optional "/cmdline" file, never more than
// 255 characters. Switch lookup always works on the whole text, never on
// single arguments, so "/LOG=X" can stand anywhere and "-" may replace "/".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace call {

// Built once at start by BuildCommandLine and not changed afterwards.
extern std::string CommandLine;

enum class SwitchKind { Flag, Value };

// Every switch the door knows, with the kind of lookup it is made with.
struct KnownSwitch {
  std::string_view name;
  SwitchKind kind;
};
inline constexpr std::array<KnownSwitch, 18> SwitchTable{{
    // clang-format off
    {"/cmdline", SwitchKind::Value},  {"/DAT", SwitchKind::Value},       {"/DEBUG", SwitchKind::Flag},
    {"/L", SwitchKind::Flag},         {"/P", SwitchKind::Value},         {"/POS", SwitchKind::Value},
    {"/ANSI", SwitchKind::Flag},      {"/SYSOP", SwitchKind::Flag},      {"/FRONTEND", SwitchKind::Flag},
    {"/DTELOCK", SwitchKind::Flag},   {"/LOG", SwitchKind::Value},       {"/NOLOG", SwitchKind::Flag},
    {"/CALLER", SwitchKind::Flag},    {"/CALLERS", SwitchKind::Flag},    {"/NOLABELS", SwitchKind::Flag},
    {"/SYSOPLEVEL", SwitchKind::Value}, {"/CHARSET", SwitchKind::Value}, {"/SYSLOG", SwitchKind::Value},
    // clang-format on
}};

// Assembles CommandLine: the command tail, then the "/cmdline" file's lines;
// "/DEBUG" echoes the result on the local screen.
void BuildCommandLine();

// Position (from 1) of the switch's first character in CommandLine, or 0. A
// flag is accepted when the name is followed by a blank, "/", "-" or the end
// of the line; a value when it is followed by "=" or ":". A name inside a
// quoted value is never a hit (Linux paths hold "/").
int FindSwitch(std::string_view name, SwitchKind kind);
// The same lookup in another text (one argument, for instance).
int FindSwitchIn(std::string_view line, std::string_view name, SwitchKind kind);
bool HasSwitch(std::string_view name);
// The value of a valued switch under the quoting rule: it ends before the
// next blank, "/" or "-" outside quotes; quotes are dropped. Empty when the
// switch is absent or has no value.
std::string SwitchValue(std::string_view name);

// True when the argument starts with a switch of the table, by the lookup's
// own matching ("/L/ANSI" and "/LOG=x" do; "/LOGX" and "/DEBUG=1" do not).
bool IsKnownSwitch(std::string_view argument);

// Warns about every argument that starts with "/" and is no switch of the
// table (platform::ReportWarning); the door goes on, ignoring it as it
// ignores anything else on the line.
void WarnUnknownSwitches(const std::vector<std::string>& arguments);

// The environment lookup: names compared upper-cased and trimmed, the value
// trimmed, the last matching entry wins, an empty name gives "".
std::string EnvValue(std::string_view name);
// The same over a given block of NAME=VALUE entries (for tests).
std::string EnvValueIn(const std::vector<std::string>& environment, std::string_view name);

}  // namespace call
