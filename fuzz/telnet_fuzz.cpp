// The telnet receiver and the option negotiation, fed a stream built from
// the input: data bytes (FFh doubled), option requests, subnegotiations and
// other commands, split over reads at the input's own chosen points. No
// command byte ever becomes data and every data byte comes through, in
// order; every answer is one whole option command, and the answers to a
// read are no longer than it and a command begun before it; two ends that
// answer each other always fall silent (they never loop); and what the send
// side escapes, a binary receiver gives back byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/lines/telnet.h"

using namespace platform::telnet;
using fuzz::Require;

namespace {

void CheckAnswers(const std::string& answers) {
  Require(answers.size() % 3 == 0, "an answer cut short");
  for (std::size_t i = 0; i < answers.size(); i += 3) {
    const auto verb = static_cast<std::uint8_t>(answers[i + 1]);
    Require(static_cast<std::uint8_t>(answers[i]) == Iac && verb >= Will && verb <= Dont,
            "an answer that is no option command");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string stream;
  std::string expected;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {  // data; CR only as CR LF, which the key mode makes one CR
        std::string text = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 8));
        for (const char c : text) {
          const auto b = static_cast<std::uint8_t>(c);
          if (b == '\r') {
            stream += "\r\n";
            expected += '\r';
          } else {
            stream += c;
            if (b == Iac) stream += c;
            expected += c;
          }
        }
        break;
      }
      case 1:
      case 2:
        stream += static_cast<char>(Iac);
        stream += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(Will, Dont));
        stream += static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
        break;
      case 3: {  // a subnegotiation, its own IACs doubled
        stream += static_cast<char>(Iac);
        stream += static_cast<char>(Sb);
        for (const char c : input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 12))) {
          stream += c;
          if (static_cast<std::uint8_t>(c) == Iac) stream += c;
        }
        stream += static_cast<char>(Iac);
        stream += static_cast<char>(Se);
        break;
      }
      default:  // a two-byte command (NOP .. GA)
        stream += static_cast<char>(Iac);
        stream += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(Nop, Ga));
        break;
    }
  }

  TelnetReceiver receiver;
  receiver.OptionState().Opened();
  std::string got;
  std::string answers;
  std::vector<std::uint8_t> buffer(stream.size() + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t at = 0;
  std::size_t step = 1 + size % 7;
  while (at < stream.size()) {
    const std::size_t n = std::min(step, stream.size() - at);
    std::size_t dataLen = 0;
    const std::size_t answered = answers.size();
    receiver.Receive(bytes + at, n, buffer.data(), dataLen, answers);
    Require(dataLen <= n, "more data than bytes received");
    // What bounds the answers queued for a caller who never reads them.
    Require(answers.size() - answered <= n + 2, "answers longer than the bytes that asked for them");
    got.append(reinterpret_cast<const char*>(buffer.data()), dataLen);
    at += n;
    step = step * 5 % 11 + 1;
  }
  Require(got == expected, "data lost, added or reordered by the telnet layer");
  CheckAnswers(answers);

  // Two ends of this kind answering each other always fall silent.
  Options door;
  Options peer;
  door.Opened();
  for (std::size_t i = 0; i + 1 < size && i < 64; i += 2) {
    std::string toPeer;
    door.Received(static_cast<std::uint8_t>(Will + data[i] % 4), data[i + 1], toPeer);
    int rounds = 0;
    while (!toPeer.empty()) {
      Require(++rounds <= 8, "two ends keep answering each other");
      CheckAnswers(toPeer);
      std::string toDoor;
      for (std::size_t k = 0; k < toPeer.size(); k += 3) {
        peer.Received(static_cast<std::uint8_t>(toPeer[k + 1]), static_cast<std::uint8_t>(toPeer[k + 2]), toDoor);
      }
      CheckAnswers(toDoor);
      toPeer.clear();
      for (std::size_t k = 0; k < toDoor.size(); k += 3) {
        door.Received(static_cast<std::uint8_t>(toDoor[k + 1]), static_cast<std::uint8_t>(toDoor[k + 2]), toPeer);
      }
    }
  }

  // The send side and a binary receiver.
  std::vector<std::uint8_t> escaped(2 * size + 1);
  const std::size_t escapedLen = EscapeOutgoing(data, size, escaped.data());
  TelnetReceiver binary(TelnetReceiver::Mode::Transfer);
  binary.OptionState().Opened();
  std::string ignored;
  binary.OptionState().Received(Will, OptBinary, ignored);
  std::vector<std::uint8_t> back(escapedLen + 1);
  std::size_t backLen = 0;
  binary.Receive(escaped.data(), escapedLen, back.data(), backLen, ignored);
  Require(backLen == size && std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(size), data),
          "escaped data not given back by a binary receiver");
  return 0;
}
