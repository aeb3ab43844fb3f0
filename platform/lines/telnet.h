// Telnet on a caller's line: the byte stream of a telnet connection turned
// into the door's data bytes and back (RFC 854, 855, 856, 857, 858).
//
// Received: IAC IAC is the data byte FFh; every other command (WILL, WONT, DO,
// DONT with their option, a subnegotiation up to IAC SE, NOP, GA, AYT, IP,
// BRK, ...) is consumed and never becomes data. CR NUL and CR LF are one CR
// (TelnetReceiver::Mode::Keys); a transfer keeps them when the client sends
// binary (Mode::Transfer). A command may be split over any number of reads.
//
// Options follow RFC 1143's Q method: each option has, for each side, one
// of NO, YES, WANTNO, WANTYES and a one-request queue, and the door answers a
// request only when it changes that state (or to refuse it, which RFC 1143
// requires every time: the peer waits for it). So two ends can never loop,
// and a peer repeating a request that is in force gets no answer. Agreed: DO
// ECHO, DO SGA, DO BINARY (answered WILL), WILL SGA, WILL BINARY (answered
// DO); any other DO is refused (WONT), any other WILL too (DONT). The door's
// own opening requests are in force from the moment they are sent (WANTYES
// counts as on, WANTNO as off); the client's reply to one, agreement or
// refusal, gets no answer.
//
// Every answer is one three-byte command for a three-byte command received,
// so the answers to one read are never longer than the read and the two
// bytes of a command an earlier read began: a reader that bounds what it
// decodes bounds the answers too (platform/lines/line_codec.h).
//
// Sent: every data byte FFh becomes IAC IAC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::telnet {

enum : std::uint8_t {
  // clang-format off
  Se = 240, Nop = 241, DataMark = 242, Brk = 243, Ip = 244, Ao = 245, Ayt = 246, Ec = 247,
  El = 248, Ga = 249, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255,
  // clang-format on
};

enum : std::uint8_t { OptBinary = 0, OptEcho = 1, OptSga = 3 };

// The opening the door sends on every telnet line before anything else:
// IAC WILL ECHO, IAC WILL SGA, IAC DO SGA, IAC WILL BINARY, IAC DO BINARY. An
// ordinary client goes to character mode without local echo; one that a
// board already put in these modes does not answer.
std::string OpeningBytes();

// The option states of one telnet connection.
class Options {
 public:
  enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
  struct Side {
    Q state = Q::No;
    bool opposite = false;  // a request the other way waits for this one's reply
  };

  // The opening's requests, made (their bytes appended to out).
  void Opened(std::string& out);
  void Opened() {
    std::string ignored;
    Opened(ignored);
  }
  // Our own request: WILL or WONT (our side), DO or DONT (theirs); the
  // command, if one is due now, is appended to out. A request that is in
  // force or already under way is not sent again.
  void Ask(std::uint8_t verb, std::uint8_t option, std::string& out);
  // A WILL, WONT, DO or DONT received for option; the answer (three bytes or
  // none) is appended to answers.
  void Received(std::uint8_t verb, std::uint8_t option, std::string& answers);
  bool Local(std::uint8_t option) const { return InForce(local_[option]); }    // we WILL
  bool Remote(std::uint8_t option) const { return InForce(remote_[option]); }  // they WILL
  const Side& LocalSide(std::uint8_t option) const { return local_[option]; }
  const Side& RemoteSide(std::uint8_t option) const { return remote_[option]; }

 private:
  static bool InForce(const Side& s) { return s.state == Q::Yes || s.state == Q::WantYes; }
  std::array<Side, 256> local_{};
  std::array<Side, 256> remote_{};
};

// The receive side: a state machine that survives between reads.
class TelnetReceiver {
 public:
  enum class Mode {
    Keys,      // CR NUL and CR LF are one CR
    Transfer,  // CR stays a data byte like any other while the client sends binary
  };
  explicit TelnetReceiver(Mode mode = Mode::Keys) : mode_(mode) {}
  // A transfer relay takes over the line's receiver, option state and all.
  void SetMode(Mode mode) { mode_ = mode; }

  // Consumes n received bytes: data bytes are appended to data (never more
  // than n), answers to option requests to answers.
  void Receive(const std::uint8_t* in, std::size_t n, std::uint8_t* data, std::size_t& dataLen, std::string& answers);
  Options& OptionState() { return options_; }
  const Options& OptionState() const { return options_; }

 private:
  enum class State : std::uint8_t { Data, Iac, Verb, Sub, SubIac };
  bool CollapseCr() const;
  // The byte after an IAC.
  void Command(std::uint8_t b, std::uint8_t* data, std::size_t& dataLen);
  Mode mode_;
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  Options options_;
};

// The send side: data bytes with every FFh doubled. out needs room for 2 * n.
std::size_t EscapeOutgoing(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

}  // namespace platform::telnet
