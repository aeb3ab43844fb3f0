#include "platform/telnet.h"

namespace platform::telnet {
namespace {

constexpr std::uint8_t Cr = 13, Lf = 10, Nul = 0;

constexpr std::uint8_t OpeningRequests[][2] = {
    {Will, OptEcho}, {Will, OptSga}, {Do, OptSga}, {Will, OptBinary}, {Do, OptBinary},
};

bool WeOffer(std::uint8_t option) { return option == OptEcho || option == OptSga || option == OptBinary; }
bool WeAccept(std::uint8_t option) { return option == OptSga || option == OptBinary; }

void Answer(std::string& answers, std::uint8_t verb, std::uint8_t option) {
  answers += static_cast<char>(Iac);
  answers += static_cast<char>(verb);
  answers += static_cast<char>(option);
}

}  // namespace

std::string OpeningBytes() {
  std::string out;
  for (const auto& r : OpeningRequests) Answer(out, r[0], r[1]);
  return out;
}

void Options::Opened() {
  for (const auto& r : OpeningRequests) {
    Side& side = r[0] == Will ? local_[r[1]] : remote_[r[1]];
    side.on = true;
    side.asked = true;
  }
}

void Options::Received(std::uint8_t verb, std::uint8_t option, std::string& answers) {
  // DO/DONT speak of our side, WILL/WONT of theirs.
  const bool aboutUs = verb == Do || verb == Dont;
  Side& side = aboutUs ? local_[option] : remote_[option];
  const bool wantsOn = verb == Do || verb == Will;
  const bool agreeable = aboutUs ? WeOffer(option) : WeAccept(option);
  const bool reply = side.asked;
  side.asked = false;
  if (wantsOn) {
    if (side.on || reply) {
      // The state in force, or the peer agreeing to our request: no answer.
      // (A request is only ever made for an option we agree to.)
      side.on = true;
      return;
    }
    if (agreeable) {
      side.on = true;
      Answer(answers, aboutUs ? Will : Do, option);
    } else {
      Answer(answers, aboutUs ? Wont : Dont, option);
    }
    return;
  }
  const bool wasOn = side.on;
  side.on = false;
  if (wasOn && !reply) Answer(answers, aboutUs ? Wont : Dont, option);
}

bool TelnetReceiver::CollapseCr() const {
  return mode_ == Mode::Keys || !options_.Remote(OptBinary);
}

void TelnetReceiver::Command(std::uint8_t b, std::uint8_t* data, std::size_t& dataLen) {
  state_ = State::Data;
  if (b == Iac) {
    afterCr_ = false;
    data[dataLen++] = b;
  } else if (b >= Will) {
    verb_ = b;
    state_ = State::Verb;
  } else if (b == Sb) {
    state_ = State::Sub;
  }
  // NOP, GA, AYT, IP, BRK, DM, AO, EC, EL, a stray SE or a byte that is no
  // command at all: consumed. A CR before it still pairs with the byte after.
}

void TelnetReceiver::Receive(const std::uint8_t* in, std::size_t n, std::uint8_t* data, std::size_t& dataLen,
                             std::string& answers) {
  dataLen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        if (b == Iac) {
          state_ = State::Iac;
          break;
        }
        if (afterCr_ && (b == Nul || b == Lf) && CollapseCr()) {
          afterCr_ = false;
          break;
        }
        afterCr_ = b == Cr;
        data[dataLen++] = b;
        break;
      case State::Iac:
        Command(b, data, dataLen);
        break;
      case State::Verb:
        options_.Received(verb_, b, answers);
        state_ = State::Data;
        break;
      case State::Sub:
        // None of our options has a subnegotiation: its bytes are skipped.
        if (b == Iac) state_ = State::SubIac;
        break;
      case State::SubIac:
        if (b == Iac) {
          state_ = State::Sub;  // an FFh inside the subnegotiation
        } else if (b == Se) {
          state_ = State::Data;
        } else {
          // A peer that never closes its subnegotiation: the command it sent
          // instead ends it, so the line cannot be swallowed for good.
          Command(b, data, dataLen);
        }
        break;
    }
  }
}

std::size_t EscapeOutgoing(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[o++] = in[i];
    if (in[i] == Iac) out[o++] = Iac;
  }
  return o;
}

}  // namespace platform::telnet
