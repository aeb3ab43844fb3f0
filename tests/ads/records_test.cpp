// The stored record layouts: hand-laid bytes at the documented offsets decode
// to the right fields and encode back unchanged; records round-trip; the
// clamps the door's readers use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ads/records.h"
#include "converter/version_three.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays a little-endian number or a length-prefixed text at an offset, as the
// tables give them (the offsets in the tests are literal on purpose).
void Long(Bytes& b, std::size_t at, std::uint32_t v) {
  // Lowest byte first: 0xFFFFFFFE at 227 is stored as FE FF FF FF. A write outside the record
  // throws through at().
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Low byte first, so 1994 (0x07CA) is stored as CA 07.
void Word(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
// Only the length byte and the characters are written; the rest of the field keeps its filler. The
// text must fit the field, because the copy itself checks no more than the position of the first
// character.
void Text(Bytes& b, std::size_t at, const std::string& s) {
  b.at(at) = static_cast<std::uint8_t>(s.size());
  std::memcpy(&b.at(at + 1), s.data(), s.size());
}
// Filler that is not zero, so a field read from the wrong place shows.
Bytes Filled(std::size_t size) {
  // The values cycle from 0xC0 to 0xC6, so a length byte read from filler would be at least 192,
  // above the capacity of the text fields used here.
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(0xC0 + i % 7);
  return b;
}

// Each text field takes its capacity plus one length byte, which fixes the next offset: the title
// at 42 holds 60 characters and ends at 103, and the contacts then follow every 31 bytes. Keywords
// at 235 fill the last 61 bytes of the 296.
TEST(AdHeaderCodec, HandLaidBytesDecodeAndEncodeBackUnchanged) {
  Bytes b = Filled(296);
  b[0] = 1;
  Text(b, 1, "Jane Doe");
  Long(b, 32, 0x1D980000);
  Long(b, 36, 0x1D9A5AB1);
  b[40] = 100;
  b[41] = 5;
  Text(b, 42, "Bicycle");
  Text(b, 103, "c1");
  Text(b, 134, "c2");
  Text(b, 165, "c3");
  Text(b, 196, "c4");
  Long(b, 227, 0xFFFFFFFE);  // -2
  Long(b, 231, 7);
  Text(b, 235, "BIKE RED");

  const ads::AdHeader h = ads::DecodeAdHeader(std::span<const std::uint8_t, 296>(b.data(), 296));
  EXPECT_EQ(h.deleted, 1);
  EXPECT_EQ(h.author.Value(), "Jane Doe");
  EXPECT_EQ(h.entered.value, 0x1D980000u);
  EXPECT_EQ(h.changed.value, 0x1D9A5AB1u);
  EXPECT_EQ(h.reserved, 100);
  EXPECT_EQ(h.category, 5);
  EXPECT_EQ(h.title.Value(), "Bicycle");
  EXPECT_EQ(h.contact[0].Value(), "c1");
  EXPECT_EQ(h.contact[1].Value(), "c2");
  EXPECT_EQ(h.contact[2].Value(), "c3");
  EXPECT_EQ(h.contact[3].Value(), "c4");
  EXPECT_EQ(h.firstLine, -2);
  EXPECT_EQ(h.lineCount, 7);
  EXPECT_EQ(h.keywords.Value(), "BIKE RED");

  // The bytes after each text are kept, so a record written back is unchanged.
  const ads::AdHeaderBytes again = ads::EncodeAdHeader(h);
  // Comparing the whole record also covers the filler behind each text, which the field checks
  // above can't see.
  EXPECT_EQ(Bytes(again.begin(), again.end()), b);
}

// One length byte and 75 characters make up the 76 bytes.
TEST(AdTextLineCodec, HandLaidBytesDecodeAndEncodeBackUnchanged) {
  Bytes b = Filled(76);
  Text(b, 0, "A line of text");
  const ads::AdTextLine line = ads::DecodeAdTextLine(std::span<const std::uint8_t, 76>(b.data(), 76));
  EXPECT_EQ(line.text.Value(), "A line of text");
  const ads::AdTextLineBytes again = ads::EncodeAdTextLine(line);
  EXPECT_EQ(Bytes(again.begin(), again.end()), b);
}

TEST(CallerStatsCodec, HandLaidBytesDecodeAndEncodeBackUnchanged) {
  Bytes b = Filled(78);
  Text(b, 0, "John Smith");
  Long(b, 31, 0x1C674880);
  Long(b, 35, 0);
  Long(b, 39, 12);
  Long(b, 43, 0x01020304);
  b[47] = 9;
  const ads::CallerStats c = ads::DecodeCallerStats(std::span<const std::uint8_t, 78>(b.data(), 78));
  EXPECT_EQ(c.name.Value(), "John Smith");
  EXPECT_EQ(c.lastVisit.value, 0x1C674880u);
  EXPECT_EQ(c.lastRead.value, 0u);
  EXPECT_EQ(c.timesAccessed, 12);
  EXPECT_EQ(c.reservedLong, 0x01020304u);
  EXPECT_EQ(c.reservedByte, 9);
  // The first and last reserved bytes pin both ends of the 30-byte tail, offsets 48 to 77.
  EXPECT_EQ(c.reservedBytes[0], b[48]);
  EXPECT_EQ(c.reservedBytes[29], b[77]);
  const ads::CallerStatsBytes again = ads::EncodeCallerStats(c);
  EXPECT_EQ(Bytes(again.begin(), again.end()), b);
}

// Values at the edges of their types and texts at full capacity go through encode and decode, and
// the records must compare equal. contact[2] is left unset on purpose of coverage: an empty text
// has to survive as well.
TEST(RecordCodecs, RecordsRoundTrip) {
  ads::AdHeader h;
  h.deleted = 1;
  h.author.Assign(std::string(30, 'a'));
  // With the top bit set, a decoder that sign-extended or dropped the high byte would return
  // another value.
  h.entered.value = 0x80000001;
  h.changed.value = 0x7FFFFFFF;
  h.reserved = 0xFE;
  h.category = 9;
  h.title.Assign(std::string(60, 't'));
  h.contact[0].Assign("one");
  h.contact[1].Assign("two");
  h.contact[3].Assign(std::string(30, 'z'));
  h.firstLine = 0x7FFFFFFF;
  h.lineCount = -1;
  h.keywords.Assign("K");
  EXPECT_EQ(ads::DecodeAdHeader(ads::EncodeAdHeader(h)), h);

  ads::AdTextLine line;
  // A full line of bytes above 0x7F shows that text is carried as raw bytes and not altered as
  // characters.
  line.text.Assign(std::string(75, '\xB3'));
  EXPECT_EQ(ads::DecodeAdTextLine(ads::EncodeAdTextLine(line)), line);

  ads::CallerStats c;
  c.name.Assign("Caller");
  c.lastVisit.value = 0x1D980000;
  c.lastRead.value = 0xFFFFFFFF;
  c.timesAccessed = -5;
  c.reservedBytes.fill(3);
  EXPECT_EQ(ads::DecodeCallerStats(ads::EncodeCallerStats(c)), c);
}

// A damaged length byte must not make a text reach into the next field: 200 for the author yields
// its 30 characters, and 255 for the title yields 60.
TEST(RecordCodecs, LengthByteAboveCapacityIsClamped) {
  Bytes b(296, 'x');
  b[1] = 200;   // author, capacity 30
  b[42] = 255;  // title, capacity 60
  const ads::AdHeader h = ads::DecodeAdHeader(std::span<const std::uint8_t, 296>(b.data(), 296));
  EXPECT_EQ(h.author.Value(), std::string(30, 'x'));
  EXPECT_EQ(h.title.Length(), 60u);
}

// The valid range is 1 to 9; 0 rises to 1 and anything above 9 drops to 9.
TEST(RecordClamps, Category) {
  const std::vector<std::pair<int, int>> cases = {{0, 1}, {1, 1}, {5, 5}, {9, 9}, {10, 9}, {255, 9}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ads::ClampCategory(static_cast<std::uint8_t>(in)), out) << in;
  }
}

// lineCount is held to 0 through 50, and storedLines says how many of those lines the file really
// has. With firstLine 5, 10 lines and 10 records, the count stays 10 but 5 are stored. A negative
// firstLine stores none and leaves the count alone.
TEST(RecordClamps, AdTextSpan) {
  struct Case {
    std::int32_t firstLine, lineCount;
    std::int64_t records;
    std::int32_t wantCount, wantStored;
  };
  // In the row starting at 0x7FFFFFF0, adding 50 would pass the 32-bit limit; the right answer is
  // the difference to the record count, 0x7FFFFFF8 - 0x7FFFFFF0 = 8.
  const std::vector<Case> cases = {
      {0, 10, 10, 10, 10},                    // exactly fills the file
      {5, 10, 10, 10, 5},                     // runs past the end: the rest is missing
      {10, 3, 10, 3, 0},                      // starts at the end
      {-1, 8, 100, 8, 0},                     // negative
      {0, 51, 100, 50, 50},                   // too many lines
      {0, -3, 100, 0, 0},                     // negative count
      {0, 0, 0, 0, 0},                        // empty ad, empty file
      {0x7FFFFFF0, 50, 0x7FFFFFF8LL, 50, 8},  // no overflow near the top
      {0x7FFFFFFF, 50, 0x100000000LL, 50, 50},
  };
  for (const Case& c : cases) {
    ads::AdHeader h;
    h.firstLine = c.firstLine;
    h.lineCount = c.lineCount;
    const ads::AdTextSpan span = ads::ClampAdText(h, c.records);
    // The start is handed back unclamped, even when it is -1 or past the end, so storedLines is
    // what tells a reader whether anything can be read.
    EXPECT_EQ(span.firstLine, c.firstLine);
    EXPECT_EQ(span.lineCount, c.wantCount) << c.firstLine << " " << c.lineCount;
    EXPECT_EQ(span.storedLines, c.wantStored) << c.firstLine << " " << c.lineCount << " " << c.records;
  }
}

// Each date takes 8 bytes, of which three words are laid here; the last two bytes (38 and 46) stay
// filler and must still come back on encoding.
TEST(VersionThreeCodec, HandLaidAdDecodesAndEncodesBackUnchanged) {
  Bytes b = Filled(1056);
  b[0] = 0;
  Text(b, 1, "Old Author");
  Word(b, 32, 12);
  Word(b, 34, 24);
  Word(b, 36, 1994);
  Word(b, 40, 1);
  Word(b, 42, 2);
  Word(b, 44, 1995);
  b[48] = 7;
  b[49] = 3;
  Text(b, 50, "Old title");
  for (int i = 0; i < 4; ++i) Text(b, 111 + 31 * i, "contact " + std::to_string(i + 1));
  // Ten lines of 76 bytes run from 235 to 995, where the keywords begin; their 61 bytes end the
  // record at 1056.
  for (int n = 1; n <= 10; ++n) Text(b, 235 + 76 * (n - 1), "line " + std::to_string(n));
  Text(b, 995, "OLD WORDS");

  const converter::VersionThreeAd ad =
      converter::DecodeVersionThreeAd(std::span<const std::uint8_t, 1056>(b.data(), 1056));
  EXPECT_EQ(ad.author.Value(), "Old Author");
  EXPECT_EQ(ad.entered.month, 12);
  EXPECT_EQ(ad.entered.day, 24);
  EXPECT_EQ(ad.entered.year, 1994);
  EXPECT_EQ(ad.changed.month, 1);
  EXPECT_EQ(ad.changed.day, 2);
  EXPECT_EQ(ad.changed.year, 1995);
  EXPECT_EQ(ad.reserved, 7);
  EXPECT_EQ(ad.category, 3);
  EXPECT_EQ(ad.title.Value(), "Old title");
  EXPECT_EQ(ad.contact[0].Value(), "contact 1");
  EXPECT_EQ(ad.contact[3].Value(), "contact 4");
  EXPECT_EQ(ad.text[0].Value(), "line 1");
  EXPECT_EQ(ad.text[9].Value(), "line 10");
  EXPECT_EQ(ad.keywords.Value(), "OLD WORDS");

  // The buffer starts as zeros, so a byte the encoder failed to write would differ from the
  // nonzero filler.
  Bytes again(1056);
  converter::EncodeVersionThreeAd(ad, std::span<std::uint8_t, 1056>(again.data(), 1056));
  EXPECT_EQ(again, b);
}

// The bytes from 51 to 100 have no field check of their own; the final comparison is what proves
// they are kept.
TEST(VersionThreeCodec, HandLaidCallerDecodesAndEncodesBackUnchanged) {
  Bytes b = Filled(101);
  Text(b, 0, "Old Caller");
  Word(b, 31, 3);
  Word(b, 33, 7);
  Word(b, 35, 1994);
  Word(b, 39, 12);
  Word(b, 41, 24);
  Word(b, 43, 1994);
  Long(b, 47, 42);
  const converter::VersionThreeCaller c =
      converter::DecodeVersionThreeCaller(std::span<const std::uint8_t, 101>(b.data(), 101));
  EXPECT_EQ(c.name.Value(), "Old Caller");
  // The dropped part is taken from the decoded value itself, so this line tests month, day and
  // year; the byte comparison below covers the rest.
  EXPECT_EQ(c.lastVisit, (converter::VersionThreeDate{3, 7, 1994, c.lastVisit.dropped}));
  EXPECT_EQ(c.lastRead, (converter::VersionThreeDate{12, 24, 1994, c.lastRead.dropped}));
  EXPECT_EQ(c.timesAccessed, 42);
  Bytes again(101);
  converter::EncodeVersionThreeCaller(c, std::span<std::uint8_t, 101>(again.data(), 101));
  EXPECT_EQ(again, b);
}

// The upper 16 bits hold (year - 1980) * 512 + month * 32 + day, and the lower 16 are zero. For
// 13/40/2108 the year part is 128 * 512 = 65536, which wraps to 0, leaving 13 * 32 + 40 = 456, or
// 0x01C8. The dropped value 9 in the first row has no effect on the result.
TEST(VersionThreeConversion, DatesPackWithoutRangeChecks) {
  struct Case {
    converter::VersionThreeDate date;
    std::uint32_t packed;
  };
  const std::vector<Case> cases = {
      {{12, 24, 1994, 9}, (14u * 512 + 12 * 32 + 24) << 16},
      {{1, 1, 1980, 0}, (1u * 32 + 1) << 16},
      {{0, 0, 0, 0}, 0x88000000u},       // (0 - 1980) * 512 in 16 bits
      {{15, 31, 2107, 0}, 0xFFFF0000u},  // the largest date DOS can hold
      {{13, 40, 2108, 0}, 0x01C80000u},  // past it: wraps, unchecked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converter::PackVersionThreeDate(c.date).value, c.packed) << c.date.year;
  }
}

}  // namespace
