// The small run time of files: the open mode byte, checked and unchecked
// operations with the pending I/O result, record files and text files with a
// pluggable driver. It sits on the DOS handle calls of platform/dos/dos_files.h.
//
// Sections
//   1. The open mode byte
//   2. Checked and unchecked operations, the pending I/O result
//   3. Record files
//   4. Text files and their drivers
//
// The checking rule, shared by every operation of sections 3 and 4:
//   - With checks on (the default), an operation that fails calls
//     RunError(code): the short report, then Halt with the code as exit code.
//   - With checks off (UncheckedIo), a failing operation stores its code as
//     the pending I/O result and returns; IoResult() takes it.
//   - While a pending result is not 0, every operation does nothing: with
//     checks off it returns at once (the first failure is the one kept); with
//     checks on it stops with that pending code. So a failure is never lost
//     behind a later success, and code that forgets to take a result finds out.
//   - A failed operation changes nothing it did not say it changes.
// Codes are the DOS codes of platform/dos/dos_files.h and the run-time numbers
// 100 (read), 101 (write), 103 (not open), 104 (not open for input), 105 (not
// open for output).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace platform {

// ---------------------------------------------------------------- 1. The open mode byte
//
// One process-wide byte: the DOS open mode (access and sharing) that every
// open of an existing file uses, record files' Reset and shared text drivers
// included. Its resting value is 2 (read/write, compatibility mode). Code that
// changes it sets it back after the open it prepares.

inline constexpr std::uint8_t NormalFileMode = 2;

std::uint8_t FileMode();
void SetFileMode(std::uint8_t mode);

// ---------------------------------------------------------------- 2. Checked and unchecked

bool IoChecks();
void SetIoChecks(bool on);

// Takes the pending I/O result: gives it and resets it to 0.
int IoResult();

// Checks off for its lifetime, as before on destruction:
//   { UncheckedIo unchecked; file.Reset(); }  if (IoResult() != 0) ...
class UncheckedIo {
 public:
  UncheckedIo() : before_(IoChecks()) { SetIoChecks(false); }
  ~UncheckedIo() { SetIoChecks(before_); }
  UncheckedIo(const UncheckedIo&) = delete;
  UncheckedIo& operator=(const UncheckedIo&) = delete;

 private:
  bool before_;
};

// For the drivers and layers above that do their own DOS calls and want the
// same rule: code 0 does nothing; otherwise a stop (checks on) or the pending
// result (checks off). Returns true when code was 0.
bool CompleteIo(int code);

// The start of an operation under the same rule: true when it may run; false
// when a pending result is not 0 (with checks on, that result stops the
// program here instead).
bool BeginIo();

// An append to a record file that is whole or absent: made before the
// first record of the append is written (with the append lock held), it cuts
// the file back to its length at that moment unless Done() was called, so an
// append that stops part-way (a halt by a failed write, a short write of a
// full disk) leaves no partial record for the next append to build on.
class RecordFile;
class WholeAppend {
 public:
  WholeAppend(RecordFile& file, std::int64_t records) : file_(file), records_(records) {}
  ~WholeAppend();
  // The append's last write succeeded: keep it.
  void Done();
  WholeAppend(const WholeAppend&) = delete;
  WholeAppend& operator=(const WholeAppend&) = delete;

 private:
  RecordFile& file_;
  std::int64_t records_;
  bool done_ = false;
};

// For tests: pending result 0, checks on, mode byte 2.
void ResetFileRuntimeForTest();

// ---------------------------------------------------------------- 3. Record files
//
// A file of fixed-size records positioned by record number (from 0), 64-bit.
// The destructor closes an open file without any check (so a Halt that
// unwinds closes it); it never throws.

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(std::string_view name, std::size_t recordSize) { Assign(name, recordSize); }
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Binds the name (a DOS name) and the record size (at least 1). A file
  // that is open is closed first, without a check.
  void Assign(std::string_view name, std::size_t recordSize);

  // Opens the existing file with FileMode() at record 0. Fails with the
  // codes of DosOpen (2 missing, 3 no such directory, 5 denied or a sharing
  // conflict, 12 a bad mode byte); nothing is created. An open file is closed
  // first.
  void Reset();

  // Creates the file (truncating an existing one) and opens it read/write at
  // record 0. Codes of DosCreate. An open file is closed first.
  void Rewrite();

  // Create if missing (DosCreateNew): a new empty file, or, when it exists
  // (another node may have made it a moment ago), that file opened with
  // FileMode() and nothing truncated. True when this call made the file;
  // false when it opened an existing one or failed.
  bool CreateIfMissing();

  // Moves to the record (past the end is allowed; reads there fail). 25 for
  // a negative record, 103 when closed.
  void Seek(std::int64_t record);

  // Whole records in the file (a partial last record is not counted); 0 on
  // failure (103 when closed).
  std::int64_t FileSize();

  // The record the position is at (a position inside a record counts as that
  // record); 0 on failure.
  std::int64_t FilePos();

  // True when the position is at or past the last whole record; true on
  // failure.
  bool Eof();

  // Reads one record (recordSize bytes) into record and moves past it. 100
  // when the whole record is not there (the end of the file, a partial last
  // record, EIO); the position then stays at the record and record is
  // unchanged. 5 a handle not open for reading, 103 closed.
  void Read(void* record);

  // Writes one record at the position and moves past it. 101 on a short
  // write, a full disk or EIO (the position then stays at the record), 5 a
  // handle not open for writing (opened with a read-only mode byte), 103 closed.
  void Write(const void* record);

  // Closes the file. 103 when it is not open (the run time's own rule).
  void Close();

  // The append lock (DosLockAppend) on this file: take it before seeking to
  // the end, release it after the last record of the append (Close releases
  // it too). 5 after 10 s of another node's holding it, 103 closed.
  void LockAppend();
  void UnlockAppend();

  // Takes back an append that failed part-way (a full disk): the file is cut
  // to `records` whole records, whatever the pending result, and nothing is
  // reported (the failure that led here is). For the guard below.
  void CutBackTo(std::int64_t records);

  bool IsOpen() const { return handle_ != NoDosHandle; }
  DosHandle Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  std::size_t RecordSize() const { return recordSize_; }

 private:
  void CloseQuietly();
  bool Ready();  // BeginIo, and 103 when not open
  void OpenWith(int (*opener)(RecordFile&));
  std::string name_;
  std::size_t recordSize_ = 1;
  DosHandle handle_ = NoDosHandle;
  bool created_ = false;
};

// ---------------------------------------------------------------- 4. Text files
//
// A text file is a plain record with a driver: four functions and a buffer.
// The ordinary operations below call them as the DOS run time did:
//   Reset sets mode Input, Rewrite sets Output, Append sets Append; then the
//   driver's open runs (it gets the handle, installs inOut for reading or for
//   writing, and turns Append into Output). Reading takes characters from
//   buffer[bufferPos, bufferEnd); when that is empty, inOut refills it
//   (bufferEnd 0 = end of file). Writing puts characters at bufferPos; when
//   bufferPos reaches bufferSize, inOut writes buffer[0, bufferPos) and sets
//   bufferPos 0. After each Write/WriteLn the driver's flush runs. Close runs
//   inOut for what is left in the buffer (output), then the driver's close.
// Each driver function answers 0 or a code; a code fails the operation by the
// checking rule (a failed open leaves mode Closed and the handle NoDosHandle).
//
// The default driver (Assign): 128-byte buffer; Reset opens with mode 0 (read,
// compatibility) whatever the mode byte; Rewrite creates (DosCreate); Append
// opens with mode 2 (2 when missing: it never creates) and moves to the
// append point (SeekTextAppendPoint); flush does nothing for files and writes
// the buffer out for devices (CON, NUL), so local console output appears at
// once.
//
// Text rules (of the operations, for every driver): WriteLn ends a line with
// CR LF; ReadLn ends a line at CR LF, LF alone or CR alone; Ctrl-Z (1Ah) is
// the end of the text: ReadLn stops before it and Eof is true there.

enum class TextMode { Closed, Input, Output, Append };

struct TextFile;
using TextFunction = int (*)(TextFile& file);

inline constexpr std::size_t TextBufferCapacity = 128;

struct TextFile {
  TextFile() = default;
  explicit TextFile(std::string_view fileName) { Assign(fileName); }
  ~TextFile();  // an open file is closed (buffer written out) without any check
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the name with the default driver. A file that is open is closed
  // first, without a check.
  void Assign(std::string_view fileName);

  void Reset();    // open for reading
  void Rewrite();  // create (truncates), for writing
  void Append();   // open an existing file for writing at its end

  // Reads the rest of the current line: at most maxLength characters are
  // kept, the remainder of the line is skipped, and the line end is consumed.
  // At the end of the text it gives "" and no error. 104 when not open for
  // input, 103 closed; a driver's read code otherwise (then the characters
  // read before it).
  std::string ReadLn(std::size_t maxLength = 255);

  // True at the end of the text (no more characters, or Ctrl-Z next). 104
  // when not open for input (103 closed); true on failure.
  bool Eof();

  // Writes the text; WriteLn adds CR LF. 105 when not open for output, 103
  // closed; a driver's write code (for the default driver 101 for a full
  // disk or EIO) otherwise.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});

  // Writes out the buffer and runs the driver's flush (output mode).
  void Flush();

  // Writes out the buffer (output), runs the driver's close; mode Closed.
  // 103 when not open. The file is closed even when writing out failed (that
  // code is the result).
  void Close();

  // The record, for drivers. Plain fields on purpose: a driver sets them.
  DosHandle handle = NoDosHandle;
  TextMode mode = TextMode::Closed;
  std::size_t bufferSize = TextBufferCapacity;  // 1..TextBufferCapacity
  std::size_t bufferPos = 0;
  std::size_t bufferEnd = 0;
  std::array<char, TextBufferCapacity> buffer{};
  TextFunction open = nullptr;
  TextFunction inOut = nullptr;  // installed by open: read or write
  TextFunction flush = nullptr;
  TextFunction close = nullptr;
  std::array<std::uint8_t, 16> userData{};  // the driver's own
  std::string name;

 private:
  void OpenAs(TextMode requested);
  int NextChar(char& c, bool consume);  // 1 a character, 0 end of text, -1 failed
  bool PutChars(std::string_view text);
};

// The default driver's functions, for a driver that keeps some of them.
int DefaultTextOpen(TextFile& file);
int DefaultTextRead(TextFile& file);
int DefaultTextWrite(TextFile& file);
int DefaultTextFlush(TextFile& file);
int DefaultTextClose(TextFile& file);

// The append point of a text file open on handle: its end, or its first
// Ctrl-Z in the last 128-byte block (found in 64 bits, so a file over 16 MB is
// appended at its end); moves there. Text written afterwards overwrites the
// Ctrl-Z. 0 and the position, or the code of the failed seek or read.
[[nodiscard]] int SeekTextAppendPoint(DosHandle handle, std::int64_t& position);

}  // namespace platform
