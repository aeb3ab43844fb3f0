/*
 * Applies the telnet layer and the character set in the order each direction needs. One receiver_
 * takes in both typed keys and transfer bytes, so each decoding call sets its mode first, and the
 * answers it produces collect in control_.
 */
#include "platform/lines/line_codec.h"

#include <algorithm>

namespace platform {

void LineCodec::EnableTelnet() {
  // A second call must not queue the opening negotiation again.
  if (telnet_) return;
  telnet_ = true;
  Recount();
  control_.reserve(ControlCapacity);
  receiver_.OptionState().Opened(control_);
}

std::size_t LineCodec::Encode(std::uint8_t byte, std::uint8_t* out) {
  if (charset_ == LineCharset::Utf8) return EncodeCp437AsUtf8(byte, out);
  out[0] = byte;
  if (telnet_ && byte == telnet::Iac) {
    out[1] = byte;
    return 2;
  }
  return 1;
}

std::size_t LineCodec::Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t len = n;
  if (telnet_) {
    receiver_.SetMode(telnet::TelnetReceiver::Mode::Keys);
    receiver_.Receive(in, n, out, len, control_);
    in = out;
  }
  // After telnet, in already points at out, so this decodes in place, and len counts only what the
  // commands left.
  if (charset_ == LineCharset::Utf8) return decoder_.Decode(in, len, out);
  if (!telnet_) std::copy(in, in + n, out);
  return len;
}

std::size_t LineCodec::EncodeTransfer(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const {
  if (telnet_) return telnet::EscapeOutgoing(in, n, out);
  std::copy(in, in + n, out);
  return n;
}

std::size_t LineCodec::DecodeTransfer(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (!telnet_) {
    std::copy(in, in + n, out);
    return n;
  }
  std::size_t len = 0;
  receiver_.SetMode(telnet::TelnetReceiver::Mode::Transfer);
  receiver_.Receive(in, n, out, len, control_);
  return len;
}

}  // namespace platform
