// Sections: share modes; the shared text driver; the retry clock; retried
// open and read.
#include "system/shared_files.h"

#include <array>

#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_system.h"

namespace sys {
namespace {

using platform::DosHandle;
using platform::TextFile;

// ---------------------------------------------------------------- share modes

struct ShareModeRow {
  std::uint8_t dos3;
  std::uint8_t dos2;
};

constexpr std::array<ShareModeRow, 5> ShareModes{{
    {platform::AccessRead | platform::ShareDenyWrite, platform::AccessRead},   // ReadDenyWrite
    {platform::AccessWrite | platform::ShareDenyAll, platform::AccessWrite},   // WriteDenyAll
    {platform::NormalFileMode, platform::NormalFileMode},                      // Normal
    {platform::AccessRead | platform::ShareDenyNone, platform::AccessRead},    // ReadDenyNone
    {platform::AccessWrite | platform::ShareDenyNone, platform::AccessWrite},  // WriteDenyNone
}};

// ---------------------------------------------------------------- the driver

constexpr int RetryWaitMs = 500;
constexpr int RetryLimitSeconds = 10;
constexpr double SecondsPerDay = 86400.0;

int SharedRead(TextFile& file) {
  std::size_t done = 0;
  // A failed read delivers no characters, as an end of the text does.
  if (platform::DosRead(file.handle, file.buffer.data(), file.bufferSize, done) != platform::DosOk) {
    done = 0;
  }
  file.bufferEnd = done;
  file.bufferPos = 0;
  return platform::DosOk;
}

int SharedWrite(TextFile& file) {
  std::size_t done = 0;
  const int code = platform::DosWrite(file.handle, file.buffer.data(), file.bufferPos, done);
  file.bufferPos = 0;
  file.bufferEnd = 0;
  return code;
}

// Reading goes a character at a time (bufferSize 1), as the shared files
// always have: a reader never holds bytes that another node's append has
// yet to finish. Writing fills the whole buffer and the flush after each
// Write writes it out, so a line (a log line: indent, text and CR LF) leaves
// in one host write under the append lock: a node killed part-way through a
// line can no longer leave a torn line that the next node's line runs into.
int SharedFlush(TextFile& file) {
  if (file.mode != platform::TextMode::Output || file.bufferPos == 0) return platform::DosOk;
  return SharedWrite(file);
}

int SharedClose(TextFile& file) {
  // The handle is gone whatever the host says; nothing to report here.
  platform::DosClose(file.handle);
  file.handle = platform::NoDosHandle;
  file.bufferPos = 0;
  file.bufferEnd = 0;
  SetShareMode(ShareMode::Normal);
  return platform::DosOk;
}

// Opens for appending: an existing file at its append point under the append
// lock; a missing one created (or, when another node made it first, that one
// opened). Any other failure of the open is returned and nothing is created,
// so an existing file is never emptied.
int OpenForAppend(const std::string& name, DosHandle& handle) {
  SetShareMode(ShareMode::Normal);
  int code = platform::DosOpen(name, platform::FileMode(), handle);
  if (code == platform::DosFileNotFound) {
    bool created = false;
    code = platform::DosCreateNew(name, platform::FileMode(), handle, created);
  }
  if (code != platform::DosOk) return code;
  // The lock before the end is found: another node's line in between would
  // otherwise be overwritten.
  code = platform::DosLockAppend(handle);
  if (code == platform::DosOk) code = SeekAppendPoint(handle);
  if (code != platform::DosOk) platform::DosClose(handle);
  return code;
}

int SharedOpen(TextFile& file) {
  DosHandle handle = platform::NoDosHandle;
  int code = platform::DosOk;
  switch (file.mode) {
    case platform::TextMode::Input:
      SetShareMode(ShareMode::ReadDenyNone);
      code = platform::DosOpen(file.name, platform::FileMode(), handle);
      file.inOut = SharedRead;
      break;
    case platform::TextMode::Output:
      code = platform::DosCreate(file.name, handle);
      file.inOut = SharedWrite;
      file.bufferSize = file.buffer.size();
      break;
    case platform::TextMode::Append:
      code = OpenForAppend(file.name, handle);
      file.mode = platform::TextMode::Output;
      file.inOut = SharedWrite;
      file.bufferSize = file.buffer.size();
      break;
    case platform::TextMode::Closed: code = platform::RunFileNotOpen; break;
  }
  SetShareMode(ShareMode::Normal);
  if (code != platform::DosOk) return code;
  file.handle = handle;
  return platform::DosOk;
}

// Takes the pending result of one unchecked record-file operation.
template <typename Operation>
int Unchecked(Operation operation) {
  {
    platform::UncheckedIo unchecked;
    operation();
  }
  return platform::IoResult();
}

}  // namespace

void SetShareMode(ShareMode kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= ShareModes.size()) return;
  const bool sharing = platform::DosVersion().major >= 3;
  platform::SetFileMode(sharing ? ShareModes[index].dos3 : ShareModes[index].dos2);
}

void AssignShared(TextFile& file, std::string_view name) {
  file.Assign(name.substr(0, SharedNameLength));  // closed, no handle, empty buffer
  file.bufferSize = 1;
  file.open = SharedOpen;
  file.flush = SharedFlush;
  file.close = SharedClose;
}

int SeekAppendPoint(DosHandle handle) {
  std::int64_t position = 0;
  return platform::SeekTextAppendPoint(handle, position);
}

bool IsShareError(int ioResult) { return ioResult == 5 || ioResult == 162 || ioResult == 163; }

double NowSeconds() {
  const platform::DosDateTime t = platform::Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

bool TimedOut(double stamp, int limitSeconds) {
  const double now = NowSeconds();
  if (now < stamp) stamp -= SecondsPerDay;  // midnight has passed since the stamp
  const auto elapsed = static_cast<long>(now - stamp);
  return elapsed >= limitSeconds;
}

int OpenWithRetry(platform::RecordFile& file, std::size_t recordSize) {
  SetShareMode(ShareMode::ReadDenyNone);
  const double stamp = NowSeconds();
  file.Assign(file.Name(), recordSize);
  int result = 0;
  do {
    result = Unchecked([&] { file.Reset(); });
    if (IsShareError(result)) platform::Delay(RetryWaitMs);
  } while (IsShareError(result) && !TimedOut(stamp, RetryLimitSeconds));
  SetShareMode(ShareMode::Normal);
  return result;
}

int ReadWithRetry(platform::RecordFile& file, void* record) {
  const double stamp = NowSeconds();
  while (true) {
    const int result = Unchecked([&] { file.Read(record); });
    if (!IsShareError(result)) return result;
    platform::Delay(RetryWaitMs);
    if (TimedOut(stamp, RetryLimitSeconds)) {
      // The last chance; past it the read is a checked one.
      const int last = Unchecked([&] { file.Read(record); });
      if (last != platform::DosOk) platform::RunError(last);
      return platform::DosOk;
    }
  }
}

}  // namespace sys
