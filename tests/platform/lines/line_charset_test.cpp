// Code page 437 and UTF-8 on the line, as tables: every byte there and back,
// split sequences, broken and unmappable input.
#include "platform/lines/line_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp437.h"

namespace {

using platform::EncodeCp437AsUtf8;
using platform::Utf8Decoder;

// Encodes byte by byte with no state between calls; MaxUtf8PerByte bounds what one byte can
// become.
std::string Encode(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    std::uint8_t buf[platform::MaxUtf8PerByte];
    const std::size_t n = EncodeCp437AsUtf8(static_cast<std::uint8_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return out;
}

// Decodes in reads of at most `piece` bytes.
std::string Decode(Utf8Decoder& d, const std::string& utf8, std::size_t piece) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); i += piece) {
    const std::size_t n = std::min(piece, utf8.size() - i);
    // No larger than the input, since a character gives one byte however long its UTF-8 form is.
    // EXPECT_LE below checks that rule.
    std::vector<std::uint8_t> buf(n);
    const std::size_t got = d.Decode(reinterpret_cast<const std::uint8_t*>(utf8.data()) + i, n, buf.data());
    EXPECT_LE(got, n);
    out.append(reinterpret_cast<const char*>(buf.data()), got);
  }
  return out;
}

// A new decoder for each call, so no unfinished sequence carries over. Tests that need it to carry
// over pass their own decoder to the other overload.
std::string Decode(const std::string& utf8, std::size_t piece) {
  Utf8Decoder d;
  return Decode(d, utf8, piece);
}

TEST(LineCharset, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = Encode(one);
    if (b < 128) {
      EXPECT_EQ(utf8, one) << b << ": ASCII and control codes pass unchanged";
    } else {
      std::string want;
      platform::AppendUtf8(want, platform::Cp437ToUnicode(static_cast<std::uint8_t>(b)));
      EXPECT_EQ(utf8, want) << b << ": the sysop screen's glyph";
      EXPECT_GE(utf8.size(), 2u) << b;
      // FFh does not occur in UTF-8, so encoded text holds nothing that telnet would have to
      // double.
      EXPECT_EQ(utf8.find('\xFF'), std::string::npos) << b;
    }
    EXPECT_EQ(Decode(utf8, 1), one) << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Reads of 1, 2 and 5 bytes cut the two- and three-byte forms at different places; 1000 is more
  // than the whole encoded text, so that read cuts nothing.
  for (std::size_t piece : {1, 2, 5, 1000}) EXPECT_EQ(Decode(Encode(all), piece), all) << piece;
}

TEST(LineCharset, KnownForms) {
  const struct {
    int byte;
    const char* utf8;
  } table[] = {
      {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"}, {0xBA, "\u2551"}, {0xDB, "\u2588"},
      {0x82, "\u00E9"}, {0x9E, "\u20A7"}, {0xFF, "\u00A0"}, {0xE1, "\u00DF"}, {0xF9, "\u2219"},
  };
  // These pairs are written out by hand, whereas the round-trip test takes its expectation from
  // Cp437ToUnicode and would not notice a wrong entry there.
  for (const auto& row : table) {
    EXPECT_EQ(Encode(std::string(1, static_cast<char>(row.byte))), row.utf8) << row.byte;
  }
}

TEST(LineCharset, BrokenAndUnmappableInputIsDropped) {
  // A byte that breaks a sequence is not lost with it: in E2 95 C3 A9 the first two bytes are
  // dropped, and C3 A9 still gives 82h. After E0 a continuation byte must be A0h or above; in the
  // "narrowed lead" row that limit must end with the broken sequence, or the 95h after E2 would be
  // refused and the C9h lost.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } table[] = {
      {"ASCII and an escape sequence pass whole", "a\x1B[A\x7F\r", "a\x1B[A\x7F\r"},
      {"a mapped letter", "a\xC3\xA9z", "a\x82z"},
      {"no CP437 form (euro sign)", "a\xE2\x82\xACz", "az"},
      {"a glyph of the control range (smiling face)", "\xE2\x98\xBA", ""},
      {"four bytes (emoji)", "x\xF0\x9F\x98\x80y", "xy"},
      {"ASCII in a long form", "\xC0\xAF\xE0\x80\xAF\xC1\x81", ""},
      {"overlong three-byte form of a box", "\xE0\x82\xA9", ""},
      {"overlong four-byte form", "\xF0\x80\x80\xAF", ""},
      {"surrogate", "\xED\xA0\x80", ""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", ""},
      {"stray continuation bytes", "\x80\xBFq", "q"},
      {"never UTF-8", "\xFE\xFF", ""},
      // clang-format off
      {"cut short by ASCII", "\xC3" "A\xE2\x95" "B", "AB"},
      // clang-format on
      {"cut short by another lead byte", "\xE2\x95\xC3\xA9", "\x82"},
      {"cut short, then a narrowed lead",
       "\xE0"
       "A\xE2\x95\x94",
       "A\xC9"},
      {"a box line", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},
  };
  for (const auto& row : table) {
    // The result must not depend on where the reads cut the input; 100 takes each row whole.
    for (std::size_t piece : {1, 2, 3, 100}) {
      EXPECT_EQ(Decode(row.in, piece), row.out) << row.name << " in reads of " << piece;
    }
  }
}

TEST(LineCharset, ASequenceWaitsAcrossReads) {
  // One decoder for all three reads: E2 and 95 give nothing yet, and 94 completes U+2554, which is
  // C9h.
  Utf8Decoder d;
  EXPECT_EQ(Decode(d, "\xE2", 1), "");
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(Decode(d, "\x95", 1), "");
  EXPECT_EQ(Decode(d, "\x94", 1), "\xC9");
  EXPECT_FALSE(d.Pending());
}

}  // namespace
