#include "platform/lines/telnet.h"

#include <algorithm>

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
  Options().Opened(out);
  return out;
}

void Options::Opened(std::string& out) {
  for (const auto& r : OpeningRequests) Ask(r[0], r[1], out);
}

// RFC 1143, section 7: the requests we make.
void Options::Ask(std::uint8_t verb, std::uint8_t option, std::string& out) {
  const bool ourSide = verb == Will || verb == Wont;
  Side& s = ourSide ? local_[option] : remote_[option];
  const bool on = verb == Will || verb == Do;
  const std::uint8_t offVerb = ourSide ? Wont : Dont;
  switch (s.state) {
    case Q::No:
      if (on) {
        s.state = Q::WantYes;
        Answer(out, verb, option);
      }
      break;
    case Q::Yes:
      if (!on) {
        s.state = Q::WantNo;
        Answer(out, offVerb, option);
      }
      break;
    case Q::WantNo:
      // Turning it back on must wait for the peer's reply to the off.
      s.opposite = on;
      break;
    case Q::WantYes: s.opposite = !on; break;
  }
}

// RFC 1143, section 7: a peer's WILL/WONT (about its side) or DO/DONT
// (about ours).
void Options::Received(std::uint8_t verb, std::uint8_t option, std::string& answers) {
  const bool aboutUs = verb == Do || verb == Dont;
  Side& s = aboutUs ? local_[option] : remote_[option];
  const bool wantsOn = verb == Do || verb == Will;
  const std::uint8_t yes = aboutUs ? Will : Do;
  const std::uint8_t no = aboutUs ? Wont : Dont;
  if (wantsOn) {
    switch (s.state) {
      case Q::No:
        if (aboutUs ? WeOffer(option) : WeAccept(option)) {
          s.state = Q::Yes;
          Answer(answers, yes, option);
        } else {
          Answer(answers, no, option);
        }
        break;
      case Q::Yes: break;  // in force: no answer
      case Q::WantNo:
        // A peer answering our off with on breaks the protocol; RFC 1143
        // takes it as on (with a request back on queued) or off.
        s.state = s.opposite ? Q::Yes : Q::No;
        s.opposite = false;
        break;
      case Q::WantYes:
        if (s.opposite) {
          s.state = Q::WantNo;
          s.opposite = false;
          Answer(answers, no, option);
        } else {
          s.state = Q::Yes;
        }
        break;
    }
    return;
  }
  switch (s.state) {
    case Q::No: break;
    case Q::Yes:
      s.state = Q::No;
      Answer(answers, no, option);
      break;
    case Q::WantNo:
      if (s.opposite) {
        s.state = Q::WantYes;
        s.opposite = false;
        Answer(answers, yes, option);
      } else {
        s.state = Q::No;
      }
      break;
    case Q::WantYes:
      s.state = Q::No;
      s.opposite = false;
      break;
  }
}

bool TelnetReceiver::CollapseCr() const { return mode_ == Mode::Keys || !options_.Remote(OptBinary); }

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
        if (!afterCr_) {
          // The run of plain bytes after it at once. data may be in, but it
          // never runs ahead of what has been read, so the copy is safe.
          std::size_t end = i + 1;
          while (end < n && in[end] != Iac && in[end] != Cr) ++end;
          std::copy(in + i + 1, in + end, data + dataLen);
          dataLen += end - i - 1;
          i = end - 1;
        }
        break;
      case State::Iac: Command(b, data, dataLen); break;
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
