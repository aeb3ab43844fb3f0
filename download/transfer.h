// After the extract is written: the sysop's compressor (KIOS.DAT), the
// caller's choice of protocol, and the hand-over to the protocol driver DSZ,
// which talks to the caller's terminal over the line itself. Plus the two
// small helpers the download announces sizes with.
//
// KIOS.DAT (optional, current directory, read afresh at every download):
//   line 1  the compressor's program name as the first word at the start of
//           the line, then its arguments
//   line 2  the file the compressor writes, sent instead of the extract
// Every Ctrl-A (01h) in the arguments and in line 2 becomes the node number,
// so one file serves every node. The program name is upper-cased (and found
// whatever its case, system/run_program.h); the name to send is at most 12
// characters. A KIOS.DAT without a program name or without line 2 is not
// used (a note on the local screen; the caller is not asked), and when the
// compressor fails, or reports success without writing the file to send,
// the extract itself is sent.
//
// The DSZ command line: "port " ComPort " est 0 " BaudRate, the protocol's
// command (" sx ", " sx -k ", " sb -k ", " sz "), the name to send.
// DSZ's result is logged and has no other effect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace download {

inline constexpr char CompressorFileName[] = "KIOS.DAT";
// The longest name of the file to send (a DOS name of eight plus three).
inline constexpr std::size_t MaxSendName = 12;

// The compressor definition as KIOS.DAT gives it for a node.
struct CompressorCommand {
  std::string program;    // upper-cased
  std::string arguments;  // from the blank after the program name on
  std::string output;     // the name to send, at most MaxSendName
};

// The two lines of KIOS.DAT (each up to 255 characters) from the current
// directory; false when the file cannot be opened.
bool ReadCompressorFile(std::string& line1, std::string& line2);

// The two lines of KIOS.DAT made into the command for the node (no checks
// of emptiness: see OfferCompression).
CompressorCommand ParseCompressorLines(std::string_view line1, std::string_view line2, int nodeNumber);

// Offers the compressor; the name of the file to send (the given name when
// there is no usable KIOS.DAT, the caller says N, or the compressor fails).
std::string OfferCompression(const std::string& extractName);

// The protocol letter X, Y, B, Z or Q. On a local call the menu is shown,
// then the note that the call is local, and the answer is Q.
char ChooseProtocol();

// Announces the file, shows the transfer notice locally and runs DSZ for the
// protocol (X, Y, B or Z); waits 3 s (none when DSZ could not be started)
// and discards what the caller sends until the line has been quiet for 2 s
// (at most 10 s).
// False when the door ended DSZ because nothing moved on the line for the
// idle limit: the call is to end as the idle limit ends it, once the file is
// deleted.
bool SendFile(const std::string& name, char protocol);

// The DSZ argument text for a port, rate, protocol and file.
std::string DszCommandLine(int comPort, std::int32_t baudRate, char protocol, std::string_view name);

// The file's size in bytes (at most 2^31 - 1); -1 when it cannot be opened.
std::int32_t FileSizeOf(std::string_view name);

// The decimal text with a comma before the last three digits when it has
// more than three, and one more before the last six digits when it has more
// than six; never more than these two: 9876 gives 9,876, 1234567 gives
// 1,234,567, 1234567890 gives 1234,567,890. The sign stands in front and is
// not counted as a digit (-1234 gives -1,234, never "-,999" for -999).
std::string NumberWithCommas(std::int32_t number);

}  // namespace download
