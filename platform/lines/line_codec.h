// What sits between a host line's buffers and its descriptor: telnet
// (platform/lines/telnet.h) and the caller's character set (platform/lines/line_charset.h).
// The emulated UART, the driver and the door above them see only the door's
// own data bytes, in code page 437.
//
//   sent      CP437 byte -> UTF-8 (when the caller's set is UTF-8) -> FFh doubled (telnet)
//   received  telnet commands consumed -> UTF-8 decoded to CP437
//
// A transfer (a child's bytes relayed over the line) is binary: never
// translated, and on telnet only IAC is escaped and un-escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lines/line_charset.h"
#include "platform/lines/telnet.h"

namespace platform {

class LineCodec {
 public:
  // The line speaks telnet from now on; the opening negotiation is queued in
  // Control().
  void EnableTelnet();
  bool Telnet() const { return telnet_; }
  void SetCharset(LineCharset charset) {
    charset_ = charset;
    Recount();
  }
  LineCharset Charset() const { return charset_; }
  // False: bytes pass as they are (the fast path). Either layer makes some
  // byte longer on the wire.
  bool Active() const { return maxPerByte_ != 1; }
  // The most bytes one data byte may become on the wire. Asked for every
  // byte sent, so kept rather than worked out.
  std::size_t MaxPerByte() const { return maxPerByte_; }

  // One data byte for the wire: the count written to out (MaxPerByte room).
  std::size_t Encode(std::uint8_t byte, std::uint8_t* out);
  // Received bytes to data bytes: the count written to out (n room; out may
  // be in, as nothing is ever written ahead of what has been read).
  std::size_t Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

  // A transfer's bytes: only telnet's escaping (out: 2 * n room), its
  // un-escaping (out: n room).
  std::size_t EncodeTransfer(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const;
  std::size_t DecodeTransfer(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

  // Negotiation bytes (the opening, answers) waiting to be sent ahead of data.
  // Never more than ControlCapacity as long as the reader decodes no more
  // than Intake allows: a caller who provokes answers and never reads them
  // is then no longer read (back-pressure), so no answer is dropped and
  // nothing grows.
  static constexpr std::size_t ControlCapacity = 1024;
  std::string& Control() { return control_; }
  bool ControlPending() const { return !control_.empty(); }
  // How many received bytes may be decoded now, of room: the answers' free
  // room, less the two bytes of a command that an earlier read began (its
  // last byte may bring a whole answer).
  std::size_t Intake(std::size_t room) const {
    if (!telnet_) return room;
    constexpr std::size_t Begun = 2;
    const std::size_t used = control_.size() + Begun;
    const std::size_t free = used < ControlCapacity ? ControlCapacity - used : 0;
    return room < free ? room : free;
  }

 private:
  // UTF-8 forms never hold FFh, so telnet adds nothing to them.
  void Recount() {
    maxPerByte_ = charset_ == LineCharset::Utf8 ? static_cast<std::uint8_t>(MaxUtf8PerByte) : telnet_ ? 2 : 1;
  }

  bool telnet_ = false;
  LineCharset charset_ = LineCharset::Cp437;
  std::uint8_t maxPerByte_ = 1;
  telnet::TelnetReceiver receiver_;
  Utf8Decoder decoder_;
  std::string control_;
};

}  // namespace platform
