// Ad databases for the ad tests: headers and text lines built through the
// door's own record codecs, written as KIOSKA.PTR, KIOSKA.DAT and KIOSKA.USR.
#pragma once

#include <string>
#include <vector>

#include "ads/records.h"
#include "tests/support/files.h"
#include "tests/support/records_fixture.h"

namespace ads_test {

inline common::PackedDateTime Stamp(int year, int month, int day, int hour = 12, int minute = 0) {
  return common::PackedDateTime::Pack({year, month, day, hour, minute, 0});
}

// An ad of the database being built; its text lines go to the end of
// KIOSKA.DAT when it is added.
struct AdSpec {
  std::string title;
  std::string author = "Jane Doe";
  std::uint8_t category = 1;
  std::string keywords;
  std::vector<std::string> lines;
  std::vector<std::string> contacts;
  common::PackedDateTime entered = Stamp(1994, 3, 3);
  std::uint8_t deleted = 0;
};

class Database {
 public:
  // Ad 1 is a seed-like ad in category 5 unless the test adds its own first.
  Database& Add(const AdSpec& spec) {
    ads::AdHeader h;
    h.deleted = spec.deleted;
    h.author.Assign(spec.author);
    h.entered = spec.entered;
    h.changed = spec.entered;
    h.category = spec.category;
    h.title.Assign(spec.title);
    for (std::size_t i = 0; i < spec.contacts.size() && i < 4; ++i) h.contact[i].Assign(spec.contacts[i]);
    h.firstLine = static_cast<std::int32_t>(lines.size());
    h.lineCount = static_cast<std::int32_t>(spec.lines.size());
    h.keywords.Assign(spec.keywords);
    for (const std::string& l : spec.lines) {
      ads::AdTextLine line;
      line.text.Assign(l);
      lines.push_back(line);
    }
    headers.push_back(h);
    return *this;
  }
  void Write(const std::string& dir) const {
    testing_support::WriteFile(dir + "/KIOSKA.PTR", testing_support::AdHeaderFile(headers));
    testing_support::WriteFile(dir + "/KIOSKA.DAT", testing_support::AdTextFile(lines));
  }
  std::vector<ads::AdHeader> headers;
  std::vector<ads::AdTextLine> lines;
};

inline ads::CallerStats Caller(const std::string& name, common::PackedDateTime lastVisit,
                               common::PackedDateTime lastRead, std::int32_t times) {
  ads::CallerStats c;
  c.name.Assign(name);
  c.lastVisit = lastVisit;
  c.lastRead = lastRead;
  c.timesAccessed = times;
  return c;
}

// The whole records of a file, decoded.
template <typename Record, std::size_t Size, Record (*Decode)(std::span<const std::uint8_t, Size>)>
std::vector<Record> ReadRecords(const std::string& path) {
  const std::string bytes = testing_support::ReadFile(path);
  std::vector<Record> out;
  for (std::size_t at = 0; at + Size <= bytes.size(); at += Size) {
    out.push_back(
        Decode(std::span<const std::uint8_t, Size>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, Size)));
  }
  return out;
}

inline std::vector<ads::AdHeader> ReadHeaders(const std::string& path) {
  return ReadRecords<ads::AdHeader, ads::layout::AdHeaderSize, ads::DecodeAdHeader>(path);
}

inline std::vector<ads::AdTextLine> ReadTextLines(const std::string& path) {
  return ReadRecords<ads::AdTextLine, ads::layout::AdTextLineSize, ads::DecodeAdTextLine>(path);
}

inline std::vector<ads::CallerStats> ReadCallers(const std::string& path) {
  return ReadRecords<ads::CallerStats, ads::layout::CallerStatsSize, ads::DecodeCallerStats>(path);
}

}  // namespace ads_test
