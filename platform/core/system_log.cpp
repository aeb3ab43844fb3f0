/*
 * Passes messages to syslog once UseSystemLog has been called; before that SystemLog returns at
 * once. The connection is opened by the first message, with the facility chosen by then, and a
 * later change of facility closes it so that the next message opens it again. The facility
 * pointer, the in-use flag and the opened flag are plain globals without a lock. Each message can
 * also be appended to a file named by the environment, and the caller's errno is the same
 * afterwards.
 */
#include "platform/core/system_log.h"

#include <errno.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

struct Facility {
  const char* name;
  int code;
};

constexpr std::array<Facility, 10> Facilities{{{"user", LOG_USER},
                                               {"daemon", LOG_DAEMON},
                                               {"local0", LOG_LOCAL0},
                                               {"local1", LOG_LOCAL1},
                                               {"local2", LOG_LOCAL2},
                                               {"local3", LOG_LOCAL3},
                                               {"local4", LOG_LOCAL4},
                                               {"local5", LOG_LOCAL5},
                                               {"local6", LOG_LOCAL6},
                                               {"local7", LOG_LOCAL7}}};

// openlog keeps this pointer instead of copying the text, so the array must live as long as the
// log is used.
constexpr char Ident[] = "kioska";

const Facility* facility = &Facilities[0];
bool inUse = false;
bool opened = false;

int PriorityCode(LogPriority p) {
  switch (p) {
    case LogPriority::Error: return LOG_ERR;
    case LogPriority::Warning: return LOG_WARNING;
    case LogPriority::Notice: return LOG_NOTICE;
    case LogPriority::Info: break;
  }
  return LOG_INFO;
}

const char* PriorityName(LogPriority p) {
  switch (p) {
    case LogPriority::Error: return "err";
    case LogPriority::Warning: return "warning";
    case LogPriority::Notice: return "notice";
    case LogPriority::Info: break;
  }
  return "info";
}

// Only a is folded to lower case, so the names in Facilities must be lower case. Both must end
// together: "LOCAL" does not match "local0".
bool SameName(std::string_view a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

void AppendCopy(const std::string& line) {
  const char* path = std::getenv("KIOSKA_SYSLOG_COPY");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

void UseSystemLog() { inUse = true; }
bool SystemLogInUse() { return inUse; }

bool SetSystemLogFacility(std::string_view name) {
  for (const Facility& f : Facilities) {
    if (SameName(name, f.name)) {
      // openlog fixed the old facility, so the log is closed here. Choosing the same one again
      // keeps the connection.
      if (opened && &f != facility) {
        closelog();
        opened = false;
      }
      facility = &f;
      return true;
    }
  }
  return false;
}

void SystemLog(LogPriority priority, std::string_view text) {
  if (!inUse) return;
  std::string clean(text);
  for (char& c : clean) {
    // The cast keeps bytes from 128 up, which a signed char would make negative and so blank. A
    // NUL becomes a blank too, so c_str() below does not cut the message short.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  const int saved = errno;
  if (!opened) {
    // LOG_NDELAY: the socket is opened now, while the door still may, not at
    // the first message of a call that has lost its files.
    openlog(Ident, LOG_PID | LOG_NDELAY, facility->code);
    opened = true;
  }
  syslog(PriorityCode(priority), "%s", clean.c_str());
  AppendCopy(std::string(facility->name) + "." + PriorityName(priority) + " " + Ident + ": " + clean + "\n");
  errno = saved;
}

}  // namespace platform
