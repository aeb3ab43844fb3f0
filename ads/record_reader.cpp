#include "ads/record_reader.h"

#include <algorithm>

#include "platform/dos_files.h"

namespace ads {

std::int64_t RecordReader::CountNow() {
  known_ = file_.FileSize();
  return known_;
}

std::int64_t RecordReader::KnownCount(std::int64_t needed) {
  if (known_ < needed) CountNow();
  return known_;
}

bool RecordReader::Exists(std::int64_t record) { return record >= 0 && record < KnownCount(record + 1); }

void RecordReader::Forget() {
  held_ = 0;
  known_ = -1;
}

const std::uint8_t* RecordReader::Get(std::int64_t record) {
  const std::size_t size = file_.RecordSize();
  if (record >= first_ && record < first_ + held_) {
    return bytes_.data() + static_cast<std::size_t>(record - first_) * size;
  }
  held_ = 0;
  if (!platform::BeginIo()) return nullptr;
  if (!file_.IsOpen()) {
    platform::CompleteIo(platform::RunFileNotOpen);
    return nullptr;
  }
  const std::size_t perBlock = std::max<std::size_t>(1, BlockBytes / size);
  bytes_.resize(perBlock * size);
  std::int64_t at = 0;
  int code = record < 0 ? platform::DosSeekError
                        : platform::DosSeek(file_.Handle(), record * static_cast<std::int64_t>(size), 0, at);
  std::size_t done = 0;
  if (code == 0) code = platform::DosRead(file_.Handle(), bytes_.data(), bytes_.size(), done);
  // A partial last record is not a record.
  if (code == 0 && done < size) code = platform::RunDiskReadError;
  if (!platform::CompleteIo(code)) return nullptr;
  first_ = record;
  held_ = static_cast<std::int64_t>(done / size);
  known_ = std::max(known_, first_ + held_);
  return bytes_.data();
}

}  // namespace ads
