// What can be told of a COM port's line without taking it: the setting, its
// form and what it names, and why the door could not have it. Nothing is
// opened, locked or created (kioska --check).
#pragma once

#include <string>

namespace platform {

struct LineCheck {
  std::string setting;  // as PortLineSetting gives it
  std::string form;     // "a path", "an inherited descriptor", ...
  std::string kind;     // what it names: "a socket", "a pty", ...; "" when unknown
  bool telnet = false;
  bool tried = true;    // false for a connection, which only the call makes
  std::string problem;  // "" when the door could take it
};

LineCheck CheckLineSetting(int port);

// What the descriptor is: "a socket", "a pty", "a tty", "a pipe", "a file",
// "a directory", "a character device", or "not open".
std::string DescriptorKind(int fd);

// A stream socket or a pty: what a board hands a caller on.
bool IsSocketOrPty(int fd);

}  // namespace platform
