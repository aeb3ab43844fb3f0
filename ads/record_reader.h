// Read-ahead and write-behind over a record file. Read-ahead: consecutive records come from one host read
// of a block, and the record count is taken again only when a record lies
// past the last count known. Files of the door only grow, so a count once
// seen stays true; records may be rewritten in place by other nodes, so a
// reader that has let the caller wait calls Forget() before reading on.
//
// The reader does not own the file. It reads with the file's handle and
// keeps track of where its reads left the file's position, so a walk reads
// block after block with no seek between them; code that moves the position
// otherwise (every RecordFile write here seeks first) calls Forget() after.
// Failures follow the run time's checking rule (platform/dos/file_runtime.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos/file_runtime.h"

namespace ads {

class RecordReader {
 public:
  // Bytes per host read (rounded down to whole records, at least one).
  static constexpr std::size_t BlockBytes = 64 * 1024;

  // blockBytes: the host read's size instead of BlockBytes (a one-pass
  // converter takes larger blocks than the door, which keeps its memory small).
  explicit RecordReader(platform::RecordFile& file, std::size_t blockBytes = BlockBytes)
      : file_(file), blockBytes_(blockBytes) {}

  // Whole records in the file now.
  std::int64_t CountNow();

  // The count known, taken again first when it is below needed.
  std::int64_t KnownCount(std::int64_t needed);

  // True when record (from 0) exists; the count is taken again only when
  // record lies at or past the last count known.
  bool Exists(std::int64_t record);

  // The record's bytes (RecordSize() of them), valid until the next call.
  // A record that is not there fails with 100 (a stop with checks on;
  // nullptr and the pending result with checks off).
  const std::uint8_t* Get(std::int64_t record);

  // As Get, and run := how many of the records record .. record + wanted - 1
  // (wanted >= 1) lie back to back from the pointer on (at least 1).
  const std::uint8_t* GetRun(std::int64_t record, std::int64_t wanted, std::int64_t& run);

  // Drops the buffered records, the known count and the position.
  void Forget();

 private:
  platform::RecordFile& file_;
  std::size_t blockBytes_;
  std::vector<std::uint8_t> bytes_;
  std::int64_t first_ = 0;      // record number of bytes_[0]
  std::int64_t held_ = 0;       // whole records in bytes_
  std::int64_t known_ = -1;     // -1: no count taken
  std::int64_t position_ = -1;  // the file's byte position after the last read; -1 unknown
};

// Write-behind over a record file: records written one after another from
// the file's position collect in a block that leaves in one host write when
// full and at Flush. Nothing is written by the destructor (a Halt unwinding
// loses what is held, as it would lose the rest of the work). Failures follow
// the run time's checking rule, at the write that meets them: 101 on a short
// write or a full disk.
class RecordWriter {
 public:
  static constexpr std::size_t BlockBytes = 64 * 1024;

  explicit RecordWriter(platform::RecordFile& file, std::size_t blockBytes = BlockBytes)
      : file_(file), blockBytes_(blockBytes) {}

  // One record of the file's RecordSize() bytes.
  void Write(const void* record);

  // Room for the next record, RecordSize() bytes to fill in place before the
  // next call (what was there is undefined): a record encoded straight into
  // the block needs no copy.
  std::uint8_t* Next();

  // Writes out what is held.
  void Flush();

 private:
  platform::RecordFile& file_;
  std::size_t blockBytes_;
  std::vector<std::uint8_t> bytes_;  // one block, allocated at the first record
  std::size_t used_ = 0;
};

}  // namespace ads
