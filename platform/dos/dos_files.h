// DOS file services over POSIX: the handle calls (open with an access and
// sharing mode, create, read, write, seek, close), rename, delete, directory
// search, the DOS names of host files, and the one errno-to-DOS translation.
//
// Sections
//   1. Codes              DOS error numbers and run-time numbers the layer gives
//   2. errno to DOS       the one translation
//   3. Names              DOS names to host paths, devices, case-insensitive lookup
//   4. Handles            open/create/read/write/seek/close, the append lock
//   5. Share modes        the open mode byte and the one compatibility table
//   6. Rename, delete, directory search
//
// Invariants kept by every call here
//   - Every call answers 0 or a DOS code; none throws, none Halts, none ends
//     the program (the checked stops are the run time's, platform/dos/file_runtime.h).
//   - A failed call leaves the file system as it was: no file is created,
//     truncated, renamed or removed by a call that fails, and no handle leaks.
//   - Nothing existing is truncated except by DosCreate, and DosCreate never
//     truncates a file that another open holds in a mode that denies it.
//   - Every host call goes through the table of platform/dos/host_calls.h.
//   - Positions and sizes are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host_calls.h"

namespace platform {

// ---------------------------------------------------------------- 1. Codes

inline constexpr int DosOk = 0;
inline constexpr int DosFileNotFound = 2;
inline constexpr int DosPathNotFound = 3;
inline constexpr int DosTooManyOpenFiles = 4;
inline constexpr int DosAccessDenied = 5;  // also every sharing conflict
inline constexpr int DosInvalidHandle = 6;
inline constexpr int DosInsufficientMemory = 8;
inline constexpr int DosFormatInvalid = 11;
inline constexpr int DosInvalidAccessCode = 12;  // an open mode byte DOS rejects
inline constexpr int DosInvalidData = 13;        // a name that holds a NUL byte
inline constexpr int DosSeekError = 25;          // a position before the start of the file
inline constexpr int DosNotSameDevice = 17;      // rename across file systems
inline constexpr int DosNoMoreFiles = 18;
inline constexpr int DosReadFault = 30;
inline constexpr int DosGeneralFailure = 31;  // an errno with no DOS counterpart
inline constexpr int DosFileExists = 80;

// Run-time file error numbers (the checked stops use them as exit codes).
inline constexpr int RunDiskReadError = 100;   // short read, read past the end, EIO on read
inline constexpr int RunDiskWriteError = 101;  // short write, ENOSPC, EIO on write
inline constexpr int RunFileNotOpen = 103;
inline constexpr int RunFileNotOpenForInput = 104;
inline constexpr int RunFileNotOpenForOutput = 105;

// ---------------------------------------------------------------- 2. errno to DOS

// The one place where an errno becomes a DOS code. `during` is the host call
// that failed; it decides only where the same errno means different things:
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3 (a name too long is a path DOS
//   cannot find); EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR, EBUSY,
//   ETXTBSY, EAGAIN/EWOULDBLOCK (a lock held elsewhere) 5; EBADF 6; ENOMEM 8;
//   ENOEXEC 11; EXDEV 17; EEXIST, ENOTEMPTY 80;
//   ENOSPC, EDQUOT, EFBIG 101; EIO 100 on a Read, 101 on a Write or Close,
//   31 elsewhere; EINVAL on a Seek 25; anything else 31.
// A missing directory on the way of a name gives 3: the name lookup reports
// that itself (it knows which component is missing), not through ENOENT here.
// It keeps the errno beside the code it gives, for the record below.
int DosErrorFromErrno(int hostErrno, HostCall during);

// The file call that failed last, for the one line a stop tells on standard
// error: the DOS code it answered; the raw errno that code came from (kept by
// the translation above), or the layer's own words for a code it decided
// without one (a sharing conflict, a symbolic link it will not create
// through); and the name the call was given (for a handle call, the name the
// handle was opened under). Only failures are recorded; a later success
// leaves the record as it was.
struct FileFailure {
  int code = 0;
  int hostErrno = 0;
  std::string_view ownReason;  // static text
  std::string name;
};
const FileFailure& LastFileFailure();

// The reason in the host's words: strerror(hostErrno), else the layer's own
// words, else "".
std::string FileFailureReason(const FileFailure& failure);

// ---------------------------------------------------------------- 3. Names
//
// A DOS name becomes a host path thus:
//   - every '\' becomes '/' (in host paths too);
//   - "X:" at the start maps to the directory in KIOSKA_DRIVE_X (X in upper
//     case); an unmapped drive maps to the start directory. "X:\A" and "X:/A"
//     are below the drive's root; "X:A" (no separator) is relative to the
//     current directory when that lies under the drive, else to its root;
//   - a name without a drive is relative to the current directory, or
//     absolute when it starts with a separator;
//   - the last component "NUL" or "CON" (any case, an extension or a trailing
//     ':' allowed, any directory before it) is the device, never a file.
// Names are found whatever the case of the host's names: for each component,
// the exact name first, then the first case-insensitive match (ASCII letters,
// in byte order of the host names, so the choice is stable). A component that
// does not exist keeps the door's spelling, which is the name a new file gets.

enum class DosDevice { None, Nul, Con };

struct HostName {
  std::string path;  // the host path ("/dev/null" for NUL, "" for CON)
  DosDevice device = DosDevice::None;
  bool exists = false;       // the last component was found (always true for a device)
  bool isDirectory = false;  // it exists and is a directory
  // Not 0 when the last component could not be looked at (an I/O error, a
  // name that may not be searched): its DOS code. exists is then false only
  // because it could not be told; the operation on the name meets the same.
  int unknown = 0;
};

// The mapping alone, without looking at the disk: '\' to '/', the drive
// prefix replaced. Case is kept as written. For tests and diagnostics.
std::string MapDosName(std::string_view dosName);

// Maps and looks the name up. 0: out is filled (the last component may not
// exist: out.exists tells). 2: the name is empty. 3: a directory on the way
// is missing or is not a directory (a name too long is also 3). 5: a
// directory on the way may not be searched. 13: the name holds a NUL byte. A directory whose names cannot be
// listed gives no case-insensitive match (the exact name still works). out is
// untouched on failure.
[[nodiscard]] int ResolveDosName(std::string_view dosName, HostName& out);

// The start directory (where an unmapped drive lies): the current directory
// at the first call of the file layer, or as noted here. The door's main calls
// NoteStartDirectory() first thing; tests may set one.
void NoteStartDirectory();
void SetStartDirectoryForTest(std::string_view hostPath);
std::string StartDirectory();

// ---------------------------------------------------------------- 4. Handles
//
// A DOS handle is a small number (5 and up, as DOS gives them once the
// standard handles are taken); NoDosHandle (FFFFh) is "none". Handles of
// devices: NUL reads as an empty file and swallows writes; CON writes go to
// the local console (platform::LocalConsoleWrite, the ANSI interpreter) and
// reads give end of file (keys come through the keyboard services instead).
// Share modes and the append lock do not apply to devices.

using DosHandle = std::uint16_t;
inline constexpr DosHandle NoDosHandle = 0xFFFF;

// The open mode byte, as given to DOS in AL: access in bits 0-2, sharing in
// bits 4-6; bit 7 (no inheritance) is accepted and ignored.
inline constexpr std::uint8_t AccessRead = 0x00;
inline constexpr std::uint8_t AccessWrite = 0x01;
inline constexpr std::uint8_t AccessReadWrite = 0x02;
inline constexpr std::uint8_t ShareCompatibility = 0x00;
inline constexpr std::uint8_t ShareDenyAll = 0x10;
inline constexpr std::uint8_t ShareDenyWrite = 0x20;
inline constexpr std::uint8_t ShareDenyRead = 0x30;
inline constexpr std::uint8_t ShareDenyNone = 0x40;

// Opens an existing file (DOS function 3Dh) with the mode byte at position 0.
// 0 and the handle, or: 2 missing; 3 directory on the way missing; 5 access
// denied, a directory, or a sharing conflict with another open (any process);
// 4 too many open files; 12 an access above 2 or a sharing field above 40h.
// handle is untouched on failure. Nothing is created or truncated.
[[nodiscard]] int DosOpen(std::string_view name, std::uint8_t mode, DosHandle& handle);

// DosOpen of a host path taken as it stands: no drive mapping, no '\' turned
// into '/', no case-insensitive lookup. For the names a sysop gives a Linux
// program on its command line, where a backslash is a character of the name.
[[nodiscard]] int DosOpenHostPath(std::string_view hostPath, std::uint8_t mode, DosHandle& handle);

// Creates a file (DOS function 3Ch), truncating an existing one to 0 bytes,
// and opens it read/write in compatibility mode. An existing file is found
// whatever its case and keeps its host name; a new one gets the name as
// spelt. 5 (nothing truncated) when another open holds it in a deny mode, or
// it is read-only or a directory; 3 when a directory on the way is missing.
[[nodiscard]] int DosCreate(std::string_view name, DosHandle& handle);

// Create if missing: makes the file with O_EXCL and opens it read/write in
// compatibility mode (created = true); when it exists already, whether
// another node made it a moment ago or long before, opens that one with
// `mode` instead (created = false) and truncates nothing. Codes as DosOpen
// and DosCreate.
[[nodiscard]] int DosCreateNew(std::string_view name, std::uint8_t mode, DosHandle& handle, bool& created);

// Reads up to count bytes at the position (DOS function 3Fh). 0 with done =
// the bytes read (0 at the end of the file; short only at the end of the
// file), or: 5 handle not open for reading; 6 not an open handle; 100 EIO.
// On failure done is 0 and the position is unchanged.
[[nodiscard]] int DosRead(DosHandle handle, void* buffer, std::size_t count, std::size_t& done);

// Writes count bytes at the position (DOS function 40h). 0 with done ==
// count, or: 5 not open for writing; 6 not an open handle; 101 a full disk or
// EIO (done then holds the bytes that did reach the file, and the position is
// behind them). Unlike DOS, a write of 0 bytes does nothing: it never
// truncates the file.
[[nodiscard]] int DosWrite(DosHandle handle, const void* data, std::size_t count, std::size_t& done);

// Moves the position (DOS function 42h): method 0 from the start, 1 from the
// current position, 2 from the end; 64-bit offsets. 0 and the new position,
// or: 1 a method other than 0..2; 6 not an open handle; 25 a resulting
// position below 0. A failed seek leaves the position as it was. A position
// past the end is allowed (reads there give 0 bytes).
[[nodiscard]] int DosSeek(DosHandle handle, std::int64_t offset, int method, std::int64_t& position);

// The size in bytes without moving the position. 0, or 6.
[[nodiscard]] int DosFileSize(DosHandle handle, std::int64_t& size);

// Closes the handle (DOS function 3Eh), releasing its share-mode claim and an
// append lock it holds. 0, or 6 when it is not an open handle. The handle is
// gone even when the host close reports an error (that error is returned).
int DosClose(DosHandle handle);

// Commits the file's data to the disk (DOS function 68h, on the host an
// fsync): 0, or 6 not an open handle, 101 when the disk reports a failure.
// A device handle gives 0 at once.
[[nodiscard]] int DosCommit(DosHandle handle);

// Sets the file's length to size bytes (DOS function 40h with CX = 0 at that
// position, without moving the handle's position): 0, or 6 not an open
// handle, 5 a device or a handle not open for writing, or the host's reason.
// Only for taking back an append that failed part-way.
[[nodiscard]] int DosSetFileSize(DosHandle handle, std::int64_t size);

// Commits the directory entries of the directory that holds the named file
// (new, renamed or removed names), so that a rename survives a power loss:
// 0, the codes of ResolveDosName, or 101.
[[nodiscard]] int DosCommitDirectoryOf(std::string_view name);

// True for a handle on NUL or CON (DOS's IOCTL "is a character device").
bool DosIsDevice(DosHandle handle);

// The append lock: an exclusive lock, held from this call to DosUnlockAppend
// or the close, that every node appending to the same file takes. Take it
// BEFORE finding the end (seek method 2, or the text append point), so that
// another node's append in between is never overwritten. Another node holds
// it only for the length of one append, so this waits for it (in host waits,
// which keep the lines serviced); after 10 seconds it gives up with 5, a
// sharing violation. 0, 5, 6; a device handle gives 0 at once. The handle
// must be open for writing (5 otherwise).
[[nodiscard]] int DosLockAppend(DosHandle handle);
int DosUnlockAppend(DosHandle handle);

// ---------------------------------------------------------------- 5. Share modes
//
// The compatibility decision between an open that another open description
// (any process, or this one) holds and a new open, from the one table of DOS
// deny modes: an open fails when the other denies its access or it denies
// the other's access; deny-all conflicts with everything; compatibility mode
// (sharing 0) does not conflict with compatibility mode (so several nodes keep
// the ad files open at once) and conflicts with every deny mode. Modes with
// an invalid access or sharing field are never compatible.
[[nodiscard]] bool ShareModesCompatible(std::uint8_t heldMode, std::uint8_t newMode);

// ---------------------------------------------------------------- 6. Rename, delete, search

// Renames a file (DOS function 56h). Never replaces: 5 when the new name
// exists (in any case), as DOS answers; 2 the old name missing; 3 a directory
// on the way missing; 17 across file systems. A failed rename changes nothing.
[[nodiscard]] int DosRename(std::string_view oldName, std::string_view newName);

// Deletes a file (DOS function 41h). 2 missing; 3 directory on the way
// missing; 5 a directory, a device, or a read-only file (no write permission
// for this process: DOS refuses to delete a read-only file).
[[nodiscard]] int DosDelete(std::string_view name);

// Makes the named directory the current one (DOS function 3Bh). 3 when it is
// missing or not a directory, 5 when it may not be entered.
[[nodiscard]] int DosChangeDirectory(std::string_view name);

// Attribute bits of the search.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;

// One directory search (the DOS search record). The found entry's fields are
// valid after a call that answered 0.
struct DosSearch {
  std::string name;              // the host name of the entry found
  std::uint8_t attributes = 0;   // ReadOnly when not writable, Directory, Archive for files
  std::uint32_t packedTime = 0;  // DOS packed date and time of the mtime, local time
  std::int64_t size = 0;
  // The search state.
  std::string directory;
  std::vector<std::string> pending;
  std::uint8_t wanted = 0;
};

// Starts a search (DOS function 4Eh). The last component of pattern may hold
// '*' and '?' (matched without regard to case; "*.*" matches every name);
// the directory part is resolved as any name. Normal files are always found
// (read-only ones included); directories only when wanted holds
// AttrDirectory; "." and ".." never. 0 and the first entry (in byte order of
// host names), or 18 no entry matches, 3 the directory is missing.
[[nodiscard]] int DosFindFirst(std::string_view pattern, std::uint8_t wanted, DosSearch& search);
// The next entry (DOS function 4Fh): 0, or 18 when there is none left.
// Entries removed since the search began are skipped.
[[nodiscard]] int DosFindNext(DosSearch& search);

// A host time (seconds since 1970) as a DOS packed date and time in local
// time (TZ applies). Before 1980 gives 1980-01-01 00:00:00; after 2107 gives
// 2107-12-31 23:59:58.
std::uint32_t DosPackedTimeOf(std::int64_t unixSeconds);

}  // namespace platform
