// The sysop terminal's key decoder, fed any bytes: each decode makes
// progress or asks for more, never reads past its input, a character typed
// as UTF-8 never becomes a control code, and the key buffer never holds more
// than the BIOS's 15 keys whatever the terminal sends and however it is
// split in time.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.h"
#include "platform/pc/keyboard.h"
#include "platform/sysop_terminal/sysop_keys.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = fuzz::AsText(data, size);
  std::string_view rest = all;
  bool skipping = false;
  while (!rest.empty()) {
    const platform::DecodedKey d = platform::DecodeHostKey(rest, true);
    Require(d.consumed >= 1 && d.consumed <= rest.size(), "a decode at the end made no progress or overran");
    const auto first = static_cast<std::uint8_t>(rest[0]);
    if (d.valid && !skipping && first >= 0x80) {
      Require(d.key.character >= 0x80 && d.key.scan == 0, "a UTF-8 character became a control or a PC key");
    }
    const platform::DecodedKey partial = platform::DecodeHostKey(rest.substr(0, d.consumed), false);
    Require(partial.consumed <= d.consumed, "a decode read past its input");
    skipping = d.skipRest;
    rest.remove_prefix(d.consumed);
  }

  platform::ResetKeyboardForTest();
  FuzzedDataProvider input(data, size);
  std::int64_t now = 1000000;
  while (input.remaining_bytes() > 0) {
    const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 16));
    platform::FeedHostKeyBytes(bytes, now);
    Require(platform::BiosKeyRoom() >= 0 && platform::BiosKeyRoom() <= platform::BiosKeyBufferSize,
            "key buffer over its size");
    now += input.ConsumeIntegralInRange<int>(0, 2 * platform::HostKeySequenceMs);
    platform::ExpireHostKeyBytes(now);
    const int reads = input.ConsumeIntegralInRange<int>(0, 3);
    platform::BiosKey key;
    for (int i = 0; i < reads && platform::BiosPeekKey(key); ++i) (void)platform::BiosReadKey();
  }
  return 0;
}
