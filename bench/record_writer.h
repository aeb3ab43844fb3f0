// The generators' way of writing a data file: one record at a time, so a
// board of a million ads needs no more memory than one record.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace bench {

// Writes count records of Size bytes to path; fill(n, record) encodes record
// n into the buffer (the codecs write every field, so nothing of record n - 1
// is left in it). False when the file cannot be written.
template <std::size_t Size, typename Fill>
bool WriteRecords(const std::string& path, long count, Fill fill) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::array<std::uint8_t, Size> record{};
  bool ok = true;
  for (long n = 0; n < count && ok; ++n) {
    fill(n, std::span<std::uint8_t, Size>(record));
    ok = std::fwrite(record.data(), 1, Size, f) == Size;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace bench
