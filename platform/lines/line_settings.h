// What the door and the floors beside the lines need of them: which line a
// COM port takes and why it could not be had, whether a modem may be behind
// it, the caller's character set on it, and the size of its buffers. The host
// line itself (platform/lines/host_line.h) stays the UART's and the child
// starter's business.
#pragma once

#include <cstddef>
#include <string>

#include "platform/lines/line_charset.h"

namespace platform {

// The input and the output buffer of every host line hold this many bytes:
// output that keeps up with the line is written out once per buffer.
inline constexpr std::size_t LineBufferBytes = 4096;

// KIOSKA_COMn's value for port n, or "" when it is unset or set empty: an
// empty value names no line, so the drop file's handle (else /dev/ttySn-1)
// decides, for the drop-file readers and for the line alike.
std::string NamedLineSetting(int port);

// The setting COM port's line is taken by: KIOSKA_COMn, else the inherited
// line, else /dev/ttySn-1.
std::string PortLineSetting(int port);

// The line COM port takes when its KIOSKA_COMn is unset (DOOR32.SYS's handle,
// "fd:N" or "telnet:fd:N"); an empty setting forgets it. Called before the
// port is first opened.
void SetInheritedLine(int port, const std::string& setting);

// The caller's character set on COM port's line, when it is open (code page
// 437 until this is called). Applies to the bytes that pass from here on.
void SetLineCharset(int port, LineCharset charset);

// Why the port's line (1..4) could not be had the last time it was opened:
// the setting and the host's reason ("/dev/ttyS9: No such file or
// directory", "fd:99: Bad file descriptor"); "" when it opened or was never
// tried.
std::string HostLineFailure(int port);

// What kind of line a COM port's caller is on, for the door's hang-up. Only
// a terminal device can have a modem behind it to be told to hang up: a
// serial port or a pty that the board named by its path or handed over as
// fd:N (a pty may be a virtual modem). A socket, pipes, tcp:, any telnet:
// form and stdio (a board's relay, even on a pty) have none, and a modem's
// escape and command there would only reach the caller's screen. True when
// COM port's open line is a terminal device as above; false for the rest and
// for a port with no open line.
bool LineMayHaveModem(int port);

// True when fd is (or is the same device or socket as) the line that one of
// KIOSKA_COM1..4 names; the sysop's terminal is never such a descriptor.
bool IsComLineDescriptor(int fd);

}  // namespace platform
