// The open mode byte, the checking rule and record files.
#include "platform/dos/file_runtime.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/dos/file_failures.h"

namespace platform {
namespace {

// These three values are process-wide, so one operation's failure blocks operations on other files
// too until IoResult takes the pending code.
std::uint8_t fileMode = NormalFileMode;
bool ioChecks = true;
int pendingResult = 0;

}  // namespace

std::uint8_t FileMode() { return fileMode; }
void SetFileMode(std::uint8_t mode) { fileMode = mode; }

bool IoChecks() { return ioChecks; }
void SetIoChecks(bool on) { ioChecks = on; }

// Taking the code is what lets later operations run again; a second call straight after gives 0.
int IoResult() {
  const int code = pendingResult;
  pendingResult = 0;
  return code;
}

bool CompleteIo(int code) {
  if (code == 0) return true;
  if (ioChecks) {
    // Cleared before the stop, so that BeginIo does not refuse file operations that still run
    // while the program ends.
    pendingResult = 0;
    RunError(code);
  }
  // The first failure wins: with 5 pending, a later 101 is dropped and IoResult gives 5.
  if (pendingResult == 0) pendingResult = code;
  return false;
}

// The start of every operation: false when a pending result forbids it (with
// checks on, that pending result stops the program here).
bool BeginIo() {
  if (pendingResult == 0) return true;
  if (ioChecks) CompleteIo(pendingResult);
  return false;
}

void ResetFileRuntimeForTest() {
  pendingResult = 0;
  ioChecks = true;
  fileMode = NormalFileMode;
}

// ---------------------------------------------------------------- RecordFile

RecordFile::~RecordFile() { CloseQuietly(); }

void RecordFile::CloseQuietly() {
  // The close code is dropped and the pending result is neither consulted nor changed, so this
  // also works after a failure.
  if (handle_ != NoDosHandle) DosClose(handle_);
  handle_ = NoDosHandle;
}

void RecordFile::Assign(std::string_view name, std::size_t recordSize) {
  CloseQuietly();
  name_ = name;
  // FileSize, FilePos, Eof and Seek divide by the record size, so it must never be 0.
  recordSize_ = recordSize == 0 ? 1 : recordSize;
}

bool RecordFile::Ready() {
  if (!BeginIo()) return false;
  if (IsOpen()) return true;
  NoteFileFailure(RunFileNotOpen, name_, "not open");
  return CompleteIo(RunFileNotOpen);
}

// The pending result is tested before the old file is closed: a refused open leaves that file open
// and its handle unchanged.
void RecordFile::OpenWith(int (*opener)(RecordFile&)) {
  if (!BeginIo()) return;
  CloseQuietly();
  CompleteIo(opener(*this));
}

void RecordFile::Reset() {
  OpenWith([](RecordFile& f) { return DosOpen(f.name_, FileMode(), f.handle_); });
}

void RecordFile::Rewrite() {
  OpenWith([](RecordFile& f) { return DosCreate(f.name_, f.handle_); });
}

bool RecordFile::CreateIfMissing() {
  // Cleared first, because a refused open can leave an earlier file open, and IsOpen alone would
  // then report a new file.
  created_ = false;
  OpenWith([](RecordFile& f) { return DosCreateNew(f.name_, FileMode(), f.handle_, f.created_); });
  return IsOpen() && created_;
}

void RecordFile::Seek(std::int64_t record) {
  if (!Ready()) return;
  const auto size = static_cast<std::int64_t>(recordSize_);
  // Dividing the limit avoids overflow in record * size. With 128-byte records the highest number
  // accepted is 72057594037927935.
  if (record < 0 || record > std::numeric_limits<std::int64_t>::max() / size) {
    CompleteIo(DosSeekError);
    return;
  }
  std::int64_t position = 0;
  CompleteIo(DosSeek(handle_, record * size, 0, position));
}

std::int64_t RecordFile::FileSize() {
  std::int64_t bytes = 0;
  if (!Ready() || !CompleteIo(DosFileSize(handle_, bytes))) return 0;
  return bytes / static_cast<std::int64_t>(recordSize_);
}

std::int64_t RecordFile::FilePos() {
  std::int64_t position = 0;
  // A move of 0 bytes from the current position only reports where the file stands.
  if (!Ready() || !CompleteIo(DosSeek(handle_, 0, 1, position))) return 0;
  return position / static_cast<std::int64_t>(recordSize_);
}

bool RecordFile::Eof() {
  if (!Ready()) return true;
  std::int64_t position = 0;
  std::int64_t bytes = 0;
  int code = DosSeek(handle_, 0, 1, position);
  if (code == 0) code = DosFileSize(handle_, bytes);
  if (!CompleteIo(code)) return true;
  const auto size = static_cast<std::int64_t>(recordSize_);
  // Both sides are counted in whole records: with size 128, 300 bytes and position 256, 2 >= 2
  // gives true although 44 bytes remain.
  return position / size >= bytes / size;
}

void RecordFile::Read(void* record) {
  if (!Ready()) return;
  std::int64_t start = 0;
  int code = DosSeek(handle_, 0, 1, start);
  // Read into a staging buffer, so that a short read leaves record unchanged.
  std::vector<unsigned char> staging(recordSize_);
  std::size_t done = 0;
  if (code == 0) code = DosRead(handle_, staging.data(), recordSize_, done);
  if (code == 0 && done < recordSize_) {
    // The result of moving back is ignored, so the short read stays the reported failure.
    std::int64_t ignored = 0;
    (void)DosSeek(handle_, start, 0, ignored);
    code = RunDiskReadError;
    NoteFileFailure(code, name_, "the file ends inside the record");
  }
  if (code == 0) std::memcpy(record, staging.data(), recordSize_);
  CompleteIo(code);
}

void RecordFile::Write(const void* record) {
  if (!Ready()) return;
  std::int64_t start = 0;
  int code = DosSeek(handle_, 0, 1, start);
  std::size_t done = 0;
  if (code == 0) {
    code = DosWrite(handle_, record, recordSize_, done);
    if (code == 0 && done < recordSize_) {
      code = RunDiskWriteError;
      NoteFileFailure(code, name_, "the disk took only part of the record");
    }
    // Moving back lets a retry overwrite the partial record, but its bytes stay in the file;
    // WholeAppend is what cuts them off.
    if (code != 0 && code != DosAccessDenied) {
      std::int64_t ignored = 0;
      (void)DosSeek(handle_, start, 0, ignored);
    }
  }
  CompleteIo(code);
}

void RecordFile::Close() {
  if (!Ready()) return;
  const int code = DosClose(handle_);
  // Forgotten even when the close failed, and before CompleteIo may stop the program, so the
  // destructor does not close the same handle twice.
  handle_ = NoDosHandle;
  CompleteIo(code);
}

void RecordFile::LockAppend() {
  if (Ready()) CompleteIo(DosLockAppend(handle_));
}

void RecordFile::UnlockAppend() {
  if (Ready()) CompleteIo(DosUnlockAppend(handle_));
}

void RecordFile::CutBackTo(std::int64_t records) {
  // Skips Ready on purpose: the failed write that leads here may still be pending and would block
  // the cut.
  if (handle_ == NoDosHandle) return;
  (void)DosSetFileSize(handle_, records * static_cast<std::int64_t>(recordSize_));
}

WholeAppend::~WholeAppend() {
  // With records_ 10 and 128-byte records, an unfinished append is cut back to 1280 bytes.
  if (!done_) file_.CutBackTo(records_);
}

void WholeAppend::Done() {
  // With checks off a failed write returns with its result pending: that
  // append is not whole either.
  if (BeginIo()) done_ = true;
}

}  // namespace platform
