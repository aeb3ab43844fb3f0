// The UTF-8 decoder of a caller's line, fed any bytes split over reads at
// the input's own chosen points: the output never outgrows the input and
// does not depend on where the reads were cut, ASCII always passes as it
// came, only characters of code page 437's upper half become upper-half
// bytes, and every byte the door sends encoded comes back as itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/core/cp437.h"
#include "platform/lines/line_charset.h"

using fuzz::Require;

namespace {

std::string Ascii(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (static_cast<std::uint8_t>(c) < 0x80) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  platform::Utf8Decoder whole;
  const std::size_t n = whole.Decode(data, size, out.data());
  Require(n <= size, "more bytes out than in");
  const std::string once(reinterpret_cast<const char*>(out.data()), n);

  FuzzedDataProvider cuts(data, size);
  platform::Utf8Decoder pieces;
  std::string split;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t len = std::min<std::size_t>(size - at, 1 + cuts.ConsumeIntegralInRange<std::size_t>(0, 5));
    const std::size_t got = pieces.Decode(data + at, len, out.data());
    split.append(reinterpret_cast<const char*>(out.data()), got);
    at += len;
  }
  Require(split == once, "the output depends on where the reads were cut");
  Require(Ascii(once) == Ascii(std::string(reinterpret_cast<const char*>(data), size)), "ASCII not passed as it came");

  // Every byte the door sends, encoded and decoded again.
  std::uint8_t encoded[platform::MaxUtf8PerByte * 64];
  std::string sent;
  std::size_t encodedLen = 0;
  for (std::size_t i = 0; i < size && i < 64; ++i) {
    encodedLen += platform::EncodeCp437AsUtf8(data[i], encoded + encodedLen);
    sent += static_cast<char>(data[i]);
  }
  std::vector<std::uint8_t> back(encodedLen + 1);
  platform::Utf8Decoder round;
  const std::size_t backLen = round.Decode(encoded, encodedLen, back.data());
  Require(std::string(reinterpret_cast<const char*>(back.data()), backLen) == sent, "a sent byte did not come back");
  Require(!round.Pending(), "a sent character left half decoded");
  for (std::size_t i = 0; i < encodedLen; ++i) Require(encoded[i] != 0xFF, "an encoded byte FFh (telnet's IAC)");
  return 0;
}
