// Files that other nodes and the board itself hold open: the open mode for
// the next opens, the shared text driver, and opens and reads that retry
// sharing failures.
//
// Principles of operation
//   - The process-wide open mode byte (platform/dos/file_runtime.h) rests at
//     Normal (2). SetShareMode changes it for the open that follows; every
//     operation here sets it back to Normal when its open is done, whatever
//     happened.
//   - A shared text file is a platform::TextFile bound with AssignShared and
//     then used with the ordinary text operations (Reset, Rewrite, Append,
//     ReadLn, Write, WriteLn, Eof, Close). Its driver moves one character per
//     DOS call, so every character reaches the file at once: the files it
//     serves (the door information file, log lines, the command file) are
//     short, and another node sees a log line as soon as it is written.
//   - Reading opens with deny-none, so the board and other nodes may keep the
//     file open for writing. Appending opens in compatibility mode and holds
//     the append lock from before the end is found until the close, so two
//     nodes appending at once never overwrite each other's line.
//   - An append never re-creates or empties an existing file it could not
//     open: only a missing file is created (and when another node creates it
//     at the same moment, that file is used). A failed write of a character
//     is reported as the I/O result of the operation.
//   - The retries wait 500 ms (host waits, so a test clock counts them) after
//     each sharing failure, for at most 10 seconds; any other result ends them
//     at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"

namespace sys {

// Kinds of open for SetShareMode: the open mode byte on DOS 3 or later / on
// DOS 2, which knows no sharing bits.
enum class ShareMode : std::uint8_t {
  ReadDenyWrite = 0,  // 20h / 0
  WriteDenyAll = 1,   // 11h / 1
  Normal = 2,         // 2 / 2: read/write, compatibility (the resting value)
  ReadDenyNone = 3,   // 40h / 0
  WriteDenyNone = 4,  // 41h / 1
};

// Sets the open mode byte for the kind, asking for the DOS version each time
// (major 3 or more: the sharing column). Any other kind number leaves the
// byte unchanged.
void SetShareMode(ShareMode kind);

// The longest name a shared text file keeps; a longer one is cut. DOS's own
// limit was 64, the longest path it could name at all; host paths are
// longer, and a cut path would name another file (a log written somewhere
// the sysop never looks), so a name is cut only where a text ends.
inline constexpr std::size_t SharedNameLength = 255;

// Binds the text file to the name (cut to SharedNameLength characters) with
// the shared driver: closed, no handle, a buffer of one character. An open
// file is closed first, without a check. Each open then answers 0 or the DOS
// code of the failed open or create as its I/O result; the file stays closed
// on failure:
//   Reset   opens with ReadDenyNone;
//   Rewrite creates (an existing file is emptied);
//   Append  opens with Normal and moves to SeekAppendPoint; a missing file is
//           created; an existing file that cannot be opened is left as it is.
void AssignShared(platform::TextFile& file, std::string_view name);

// Moves the handle to the append point of a text file: its end, or the first
// Ctrl-Z (1Ah) in its last 128-byte block, found in 64 bits. Text written
// next overwrites that Ctrl-Z. 0, or the code of the failed seek or read.
[[nodiscard]] int SeekAppendPoint(platform::DosHandle handle);

// True for the results of a sharing failure: 5 (access denied) and 162, 163
// (the device-error results of a general failure and a sharing violation).
[[nodiscard]] bool IsShareError(int ioResult);

// The time of day in seconds after midnight, with hundredths.
double NowSeconds();

// True when at least limitSeconds whole seconds have passed since the
// NowSeconds stamp; a stamp from before midnight counts across it.
[[nodiscard]] bool TimedOut(double stamp, int limitSeconds);

// Opens the bound record file for reading under ReadDenyNone with the record
// size, retrying sharing failures. The final I/O result (0: open).
[[nodiscard]] int OpenWithRetry(platform::RecordFile& file, std::size_t recordSize);

// Reads the next record into record, retrying sharing failures. After 10
// seconds of them the read is made once more, and a failure then stops the
// program with a run-time I/O error. The I/O result of the read that ended
// the retries (0: the record was read).
[[nodiscard]] int ReadWithRetry(platform::RecordFile& file, void* record);

}  // namespace sys
