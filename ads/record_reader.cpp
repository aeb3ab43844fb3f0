/*
 * Reads and writes fixed-size records in blocks, so that a walk through a file does not need a DOS
 * call per record. The reader keeps one block, the last record count and the file position; Get
 * serves a record from the block or refills it starting at that record. The writer gathers records
 * until its block is full, and Flush sends them out.
 */
#include "ads/record_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_files.h"

namespace ads {

std::int64_t RecordReader::CountNow() {
  known_ = file_.FileSize();
  return known_;
}

std::int64_t RecordReader::KnownCount(std::int64_t needed) {
  // The file is measured again only when the known count is too small, so records appended by
  // another node come into view when a walk reaches the old end.
  if (known_ < needed) CountNow();
  return known_;
}

bool RecordReader::Exists(std::int64_t record) { return record >= 0 && record < KnownCount(record + 1); }

void RecordReader::Forget() {
  held_ = 0;
  // Below any possible need, so the next Exists for a valid record measures the file again.
  known_ = -1;
  position_ = -1;
}

const std::uint8_t* RecordReader::GetRun(std::int64_t record, std::int64_t wanted, std::int64_t& run) {
  run = 0;
  const std::uint8_t* bytes = Get(record);
  // With records 10 to 17 held, asking for 5 from record 15 gives a run of 3.
  if (bytes != nullptr) run = std::max<std::int64_t>(1, std::min(wanted, first_ + held_ - record));
  return bytes;
}

const std::uint8_t* RecordReader::Get(std::int64_t record) {
  const std::size_t size = file_.RecordSize();
  if (record >= first_ && record < first_ + held_) {
    return bytes_.data() + static_cast<std::size_t>(record - first_) * size;
  }
  // Marks the block empty before it is overwritten, so a failed read cannot leave old record
  // numbers attached to new bytes.
  held_ = 0;
  if (!platform::BeginIo()) return nullptr;
  if (!file_.IsOpen()) {
    platform::CompleteIo(platform::RunFileNotOpen);
    return nullptr;
  }
  // Whole records only: a block of 1000 bytes and records of 300 give 3 per block. A record larger
  // than the block still gets room for one.
  const std::size_t perBlock = std::max<std::size_t>(1, blockBytes_ / size);
  bytes_.resize(perBlock * size);
  const std::int64_t offset = record * static_cast<std::int64_t>(size);
  int code = 0;
  if (record < 0) {
    code = platform::DosSeekError;
  } else if (offset != position_) {
    position_ = -1;
    std::int64_t at = 0;
    code = platform::DosSeek(file_.Handle(), offset, 0, at);
  }
  std::size_t done = 0;
  if (code == 0) code = platform::DosRead(file_.Handle(), bytes_.data(), bytes_.size(), done);
  position_ = code == 0 ? offset + static_cast<std::int64_t>(done) : -1;
  // A partial last record is not a record.
  if (code == 0 && done < size) code = platform::RunDiskReadError;
  if (!platform::CompleteIo(code)) return nullptr;
  first_ = record;
  // A trailing fragment is left out: 750 bytes read with records of 300 count as 2.
  held_ = static_cast<std::int64_t>(done / size);
  known_ = std::max(known_, first_ + held_);
  return bytes_.data();
}

void RecordWriter::Write(const void* record) { std::memcpy(Next(), record, file_.RecordSize()); }

std::uint8_t* RecordWriter::Next() {
  const std::size_t size = file_.RecordSize();
  if (bytes_.empty()) bytes_.resize(std::max<std::size_t>(1, blockBytes_ / size) * size);
  // Flushing may reuse the block from its start, so a pointer returned earlier must be filled
  // before the next call.
  if (used_ + size > bytes_.size()) Flush();
  used_ += size;
  return bytes_.data() + used_ - size;
}

void RecordWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t held = used_;
  int code = 0;
  if (platform::BeginIo()) {
    std::size_t done = 0;
    code = !file_.IsOpen() ? platform::RunFileNotOpen : platform::DosWrite(file_.Handle(), bytes_.data(), held, done);
    // A DOS write can report success with fewer bytes than asked, as on a full disk, so a short
    // count is made an error here.
    if (code == 0 && done < held) code = platform::RunDiskWriteError;
  }
  used_ = 0;
  platform::CompleteIo(code);
}

}  // namespace ads
