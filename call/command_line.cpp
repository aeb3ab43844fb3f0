/*
 * Builds one bounded command line from the program's own arguments and an optional command file,
 * then answers switch questions by searching that text afresh each time. BuildCommandLine has to
 * run before the lookups, because an empty line holds no switch. Searches ignore case, take a dash
 * for a slash and pass over matches that begin inside quotes. Environment values are looked up
 * separately, from the environment block.
 */
#include "call/command_line.h"

#include <algorithm>

#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/local_output.h"
#include "platform/sysop_terminal/renderer.h"
#include "system/run_program.h"
#include "system/shared_files.h"

namespace call {

std::string CommandLine;

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Marks, for every character of the line, whether it lies inside quotes. A
// quote character toggles the state and counts as inside.
std::vector<bool> QuotedMap(std::string_view line) {
  // Either quote character closes what the other opened, and a quote left open marks the rest of
  // the line as quoted.
  std::vector<bool> quoted(line.size(), false);
  bool inside = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (IsQuote(line[i])) {
      quoted[i] = true;
      inside = !inside;
    } else {
      quoted[i] = inside;
    }
  }
  return quoted;
}

std::string Trim(std::string_view s) { return common::TrimChar(s, 'B', ' '); }

}  // namespace

// Returns the 1-based position of the match, 0 for none, so callers subtract 1 before indexing.
// Both texts are folded the same way, and the copy has to stay as long as the line because hits in
// it index the quoted map.
int FindSwitchIn(std::string_view line, std::string_view name, SwitchKind kind) {
  if (line.empty() || name.empty()) return 0;
  std::string copy = common::UpperCase(line);
  for (char& c : copy) {
    if (c == '-') c = '/';
  }
  std::string key = common::UpperCase(name);
  for (char& c : key) {
    if (c == '-') c = '/';
  }
  const std::vector<bool> quoted = QuotedMap(line);
  size_t from = 0;
  while (true) {
    const size_t hit = copy.find(key, from);
    if (hit == std::string::npos) return 0;
    // A rejected hit must not end the search: for the value switch /LOG in "/LOGX /LOG=a" the hit
    // at index 0 fails on the X, and the one at index 6 returns 7.
    from = hit + 1;
    if (quoted[hit]) continue;
    const size_t after = hit + key.size();
    // A name that ends the line matches either kind, so a value switch can be found with nothing
    // after it; SwitchValue then returns an empty string.
    if (after >= copy.size()) return static_cast<int>(hit) + 1;
    const char next = copy[after];
    // The next character separates the kinds: "/DEBUG=1" does not count as the flag /DEBUG. Dashes
    // are already slashes here, so one after the name ends a flag too.
    if (kind == SwitchKind::Flag && (next == ' ' || next == '/')) return static_cast<int>(hit) + 1;
    if (kind == SwitchKind::Value && (next == ':' || next == '=')) return static_cast<int>(hit) + 1;
  }
}

int FindSwitch(std::string_view name, SwitchKind kind) { return FindSwitchIn(CommandLine, name, kind); }

bool HasSwitch(std::string_view name) { return FindSwitch(name, SwitchKind::Flag) != 0; }

bool IsKnownSwitch(std::string_view argument) {
  // Position 1 is required, so a known switch further inside the argument does not make it known.
  return std::any_of(SwitchTable.begin(), SwitchTable.end(),
                     [argument](const KnownSwitch& s) { return FindSwitchIn(argument, s.name, s.kind) == 1; });
}

void WarnUnknownSwitches(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument[0] != '/' || IsKnownSwitch(argument)) continue;
    platform::ReportWarning(argument + ": not a switch of the door, ignored");
  }
}

std::string SwitchValue(std::string_view name) {
  const int p = FindSwitch(name, SwitchKind::Value);
  if (p == 0) return {};
  std::string value;
  bool inside = false;
  // Starts behind the name and its separator: with /LOG at position 1 the value begins at index 0
  // + 4 + 1 = 5.
  for (size_t i = static_cast<size_t>(p - 1) + name.size() + 1; i < CommandLine.size(); ++i) {
    const char c = CommandLine[i];
    // Quotes are dropped but protect what they enclose: /LOG="/srv/my-log" yields /srv/my-log,
    // while an unquoted blank, slash or dash ends the value.
    if (IsQuote(c)) {
      inside = !inside;
      continue;
    }
    if (!inside && (c == ' ' || c == '/' || c == '-')) break;
    value += c;
  }
  return value;
}

std::string EnvValueIn(const std::vector<std::string>& environment, std::string_view name) {
  if (name.empty()) return {};
  const std::string key = common::UpperCase(name);
  std::string result;
  for (const std::string& entry : environment) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // The loop runs on after a match, so the last of several entries with the same name wins, even
    // if its value is empty. Splitting at the first equals sign lets a value contain others.
    if (common::UpperCase(Trim(std::string_view(entry).substr(0, eq))) == key) {
      result = Trim(std::string_view(entry).substr(eq + 1));
    }
  }
  return result;
}

std::string EnvValue(std::string_view name) { return EnvValueIn(platform::EnvironmentBlock(), name); }

namespace {

bool HasDirectoryPart(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

bool FileThere(const std::string& name) {
  platform::HostName host;
  return platform::ResolveDosName(name, host) == 0 && host.exists && !host.isDirectory;
}

// The command file: as named when it has a directory part, else the first
// of the current directory and the PATH directories that holds it.
std::string LocateCommandFile(const std::string& name) {
  if (HasDirectoryPart(name) || FileThere(name)) return name;
  for (const std::string& dir : sys::PathDirectories()) {
    const std::string candidate = dir + "/" + name;
    if (FileThere(candidate)) return candidate;
  }
  // Found nowhere: the name goes back unchanged and the open in ReadCommandFile reports the
  // failure.
  return name;
}

// Waits for Enter on the local keyboard. With no sysop's terminal no key can
// ever come, and the door must not hang there: it goes on at once.
void WaitForLocalEnter() {
  if (!platform::SysopTerminalActive() && !platform::BiosKeyWaiting()) return;
  while (platform::BiosReadKey().character != 13) {
  }
}

void ReadCommandFile() {
  // Counts the length before any cutting, one blank per file line included, as CommandLine itself
  // cannot show an overflow. A line of 200 characters plus a file line of 60 gives 261, which
  // triggers the warning below.
  std::int64_t total = static_cast<std::int64_t>(CommandLine.size());
  const std::string value = SwitchValue("/cmdline");
  platform::TextFile file;
  sys::AssignShared(file, LocateCommandFile(value));
  int code = 0;
  {
    // Unchecked only for the open, whose result is fetched inside the block; the reads below run
    // with checking restored.
    platform::UncheckedIo unchecked;
    file.Reset();
    code = platform::IoResult();
  }
  if (code != 0) {
    platform::LocalScreenLine("Unable to find " + value + " anywhere in your PATH");
    platform::LocalScreenLine("Press ENTER to continue");
    WaitForLocalEnter();
    return;
  }
  while (!file.Eof()) {
    const std::string line = file.ReadLn();
    total += static_cast<std::int64_t>(line.size()) + 1;
    // Once the line is full, further file lines add only to the total.
    CommandLine = common::TruncateText(CommandLine + " " + line, common::MaxTextLength);
  }
  file.Close();
  if (total > static_cast<std::int64_t>(common::MaxTextLength)) {
    platform::LocalScreenLine("");
    platform::LocalScreenLine("WARNING - Limit of 255 characters exceeded building command line!");
    platform::LocalScreenLine("Command line processed is:");
    platform::LocalScreenLine(CommandLine);
    platform::LocalScreenLine("");
    platform::LocalScreenLine("");
    platform::Sound(900);
    platform::Delay(75);
    platform::NoSound();
    platform::Delay(5000);
  }
}

}  // namespace

void BuildCommandLine() {
  CommandLine = common::TruncateText(CommandLine + platform::CommandTail(), common::MaxTextLength);
  // File text goes behind the typed switches and a search takes the first match, so a typed /LOG=a
  // beats /LOG=b from the file. The file is read once; a /cmdline inside it is not followed.
  // /DEBUG is tested afterwards, so the file can switch it on.
  if (!SwitchValue("/cmdline").empty()) ReadCommandFile();
  if (HasSwitch("/DEBUG")) {
    platform::LocalScreenLine("");
    platform::LocalScreenLine("Command Line: " + CommandLine);
    platform::LocalScreenLine("");
  }
}

}  // namespace call
