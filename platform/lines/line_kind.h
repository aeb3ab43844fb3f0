// What kind of line a COM port's caller is on, for the door's hang-up.
//
// Only a terminal device can have a modem behind it to be told to hang up: a
// serial port or a pty that the board named by its path or handed over as
// fd:N (a pty may be a virtual modem). A socket, pipes, tcp:, any telnet:
// form and stdio (a board's relay, even on a pty) have none, and a modem's
// escape and command there would only reach the caller's screen.
#pragma once

namespace platform {

// True when COM port's open line is a terminal device as above; false for the
// rest and for a port with no open line.
bool LineMayHaveModem(int port);

}  // namespace platform
