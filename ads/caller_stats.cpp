#include "ads/caller_stats.h"

#include <array>
#include <optional>
#include <string>

#include "ads/ad_display.h"
#include "ads/record_reader.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/file_runtime.h"
#include "system/errors.h"
#include "terminal/caller_io.h"
#include "terminal/paging.h"

namespace ads {

CallerStats CurrentCaller;
bool MayPost = true;

namespace {

using platform::RecordFile;

constexpr std::size_t MaxCallerName = 30;
constexpr int NotFoundPauseMs = 10000;

using terminal::Send;

CallerStats Decode(const std::uint8_t* bytes) {
  return DecodeCallerStats(std::span<const std::uint8_t, layout::CallerStatsSize>(bytes, layout::CallerStatsSize));
}

void WriteCaller(RecordFile& file, std::int64_t record, const CallerStats& caller) {
  const CallerStatsBytes bytes = EncodeCallerStats(caller);
  file.Seek(record);
  file.Write(bytes.data());
}

// The record number of the caller with exactly this name, read into
// CurrentCaller; none when no record has it.
std::optional<std::int64_t> FindCaller(RecordFile& file, std::string_view name) {
  RecordReader reader(file);
  for (std::int64_t record = 0; reader.Exists(record); ++record) {
    const std::uint8_t* bytes = reader.Get(record);
    if (bytes == nullptr) return std::nullopt;
    CurrentCaller = Decode(bytes);
    if (CurrentCaller.name.Value() == name) return record;
  }
  return std::nullopt;
}

}  // namespace

void LoadPostingList() {
  MayPost = true;
  platform::TextFile file(PostingFileName);
  platform::UncheckedIo unchecked;
  file.Reset();
  if (platform::IoResult() != 0) return;
  MayPost = false;
  const std::string wanted = common::UpperCase(call::DoorInfo.userName);
  while (!file.Eof()) {
    const std::string line = file.ReadLn();
    if (platform::IoResult() != 0) break;
    const std::string name =
        common::TrimChar(common::UpperCase(common::TruncateText(line, static_cast<int>(MaxCallerName))), 'B', ' ');
    if (name == wanted) {
      MayPost = true;
      break;
    }
  }
  (void)platform::IoResult();
  file.Close();
  (void)platform::IoResult();
}

VisitResult LoadCallerStats(std::string_view name) {
  RecordFile file(CallerFileName, layout::CallerStatsSize);
  {
    platform::UncheckedIo unchecked;
    file.Reset();
  }
  const int code = sys::TakeIoResult().code;
  if (code == platform::DosFileNotFound || code == platform::DosPathNotFound) {
    // Another node may make it at the same moment: then that file is used.
    (void)file.CreateIfMissing();
  } else if (code != 0) {
    // An existing KIOSKA.USR that cannot be opened is never re-created.
    platform::RunError(code);
  }
  const std::string key(name.substr(0, std::min(name.size(), MaxCallerName)));
  VisitResult result;
  std::optional<std::int64_t> record = FindCaller(file, key);
  if (!record) {
    // The same caller may be starting on another node at this moment, the
    // first time on both: looked for again under the append lock, which that
    // node's append holds too, so the caller is never listed twice.
    file.LockAppend();
    record = FindCaller(file, key);
    if (!record) {
      CurrentCaller = CallerStats{};
      CurrentCaller.timesAccessed = 1;
      CurrentCaller.name.Assign(key);
      CurrentCaller.lastVisit = common::PackedNow();
      CurrentCaller.lastRead = common::PackedDateTime{};
      WriteCaller(file, file.FileSize(), CurrentCaller);
      file.UnlockAppend();
      file.Close();
      result.firstVisit = true;
      result.visitCount = 1;
      return result;
    }
    file.UnlockAppend();
  }
  result.previousVisit = CurrentCaller.lastVisit;
  CurrentCaller.lastVisit = common::PackedNow();
  // A damaged count at the top of the range wraps as the stored 32-bit
  // counter does; it must not overflow.
  CurrentCaller.timesAccessed = static_cast<std::int32_t>(static_cast<std::uint32_t>(CurrentCaller.timesAccessed) + 1u);
  WriteCaller(file, *record, CurrentCaller);
  file.Close();
  result.firstVisit = false;
  result.visitCount = CurrentCaller.timesAccessed;
  return result;
}

void SaveCallerStats() {
  RecordFile file(CallerFileName, layout::CallerStatsSize);
  file.Reset();
  if (const std::optional<std::int64_t> record = FindCaller(file, call::DoorInfo.userName)) {
    CurrentCaller.lastRead = common::PackedNow();
    WriteCaller(file, *record, CurrentCaller);
    file.Close();
    return;
  }
  file.Close();
  Send("\bAn error has occurred updating last time on\r\n");
  platform::Delay(NotFoundPauseMs);
}

namespace {

// The list line in the three pieces it is sent as: number, name, the rest.
std::array<std::string, 3> CallerListPieces(std::int32_t n, const CallerStats& caller) {
  const common::DateTimeParts t = caller.lastVisit.Unpack();
  return {NumberColumn(n, 4, ' ') + ". ", common::JustifyLeft(caller.name.Value(), 31, ' '),
          NumberColumn(t.month, 2, ' ') + "-" + NumberColumn(t.day, 2, '0') + "-" + common::NumberText(t.year) +
              " at " + NumberColumn(t.hour, 2, '0') + ":" + NumberColumn(t.minute, 2, '0') + "  " +
              NumberColumn(caller.timesAccessed, 5, ' ') + "\r\n"};
}

}  // namespace

std::string CallerListLine(std::int32_t n, const CallerStats& caller) {
  const std::array<std::string, 3> pieces = CallerListPieces(n, caller);
  return pieces[0] + pieces[1] + pieces[2];
}

void ListCallers() {
  Send("\r\n\r\n");
  RecordFile file(CallerFileName, layout::CallerStatsSize);
  file.Reset();
  terminal::ResetPaging();
  RecordReader reader(file);
  std::int32_t n = 0;
  for (std::int64_t record = 0; reader.Exists(record) && !terminal::PagingStopped; ++record) {
    const std::uint32_t prompts = terminal::PromptsAnswered();
    const CallerStats caller = Decode(reader.Get(record));
    // A stop between the pieces drops the rest of the line.
    for (const std::string& piece : CallerListPieces(++n, caller)) {
      terminal::PagedSendCoded(call::PortNumber, piece);
    }
    if (terminal::PromptsAnswered() != prompts) reader.Forget();
  }
  file.Close();
  terminal::ClearInput(call::PortNumber);
  Send("\r\nPress any key to continue... ");
  (void)terminal::WaitKey(call::PortNumber);
  Send("\r" + std::string(31, ' ') + "\r\n\r\n");
}

}  // namespace ads
