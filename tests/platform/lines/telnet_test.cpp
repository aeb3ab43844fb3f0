// The telnet layer as tables: received bytes in, data and answers out, whole,
// split at every point and byte by byte; the option states; the send side.
#include "platform/lines/telnet.h"

#include "platform/lines/host_line.h"
#include "platform/lines/line_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

struct Result {
  std::string data;
  std::string answers;
  bool operator==(const Result&) const = default;
};

// Feeds input to a receiver in the pieces given by cuts (offsets).
Result Feed(TelnetReceiver& r, const std::string& input, const std::vector<std::size_t>& cuts) {
  Result out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t end : ends) {
    std::vector<std::uint8_t> data(end - from + 1);
    std::size_t len = 0;
    r.Receive(reinterpret_cast<const std::uint8_t*>(input.data()) + from, end - from, data.data(), len, out.answers);
    out.data.append(reinterpret_cast<const char*>(data.data()), len);
    from = end;
  }
  return out;
}

// The same input whole, cut once at every point, and byte by byte: the
// results must not differ.
void ExpectEverySplit(const std::string& input, const Result& want, bool opened, const std::string& name) {
  std::vector<std::vector<std::size_t>> splits = {{}};
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < input.size(); ++i) {
    splits.push_back({i});
    each.push_back(i);
  }
  splits.push_back(each);
  for (const auto& cuts : splits) {
    TelnetReceiver r;
    if (opened) r.OptionState().Opened();
    const Result got = Feed(r, input, cuts);
    EXPECT_EQ(got.data, want.data) << name << " in " << cuts.size() + 1 << " reads";
    EXPECT_EQ(got.answers, want.answers) << name << " in " << cuts.size() + 1 << " reads";
  }
}

TEST(TelnetReceive, DataAndCommands) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
  };
  std::vector<Case> cases = {
      {"plain", "abc", "abc"},
      {"IAC IAC is FFh", B({'a', Iac, Iac, 'b'}), B({'a', 0xFF, 'b'})},
      {"two FFh", B({Iac, Iac, Iac, Iac}), B({0xFF, 0xFF})},
      {"CR NUL", B({'a', 13, 0, 'b'}), B({'a', 13, 'b'})},
      {"CR LF", B({'a', 13, 10, 'b'}), B({'a', 13, 'b'})},
      {"CR CR LF", B({13, 13, 10}), B({13, 13})},
      {"CR then a letter", B({13, 'x'}), B({13, 'x'})},
      {"LF alone", B({10, 10}), B({10, 10})},
      {"NUL alone", B({0, 'a'}), B({0, 'a'})},
      {"CR, a command, LF", B({13, Iac, Nop, 10}), B({13})},
      {"FFh then NUL", B({Iac, Iac, 0}), B({0xFF, 0})},
      {"subnegotiation", B({'a', Iac, Sb, 24, 0, 'v', 't', Iac, Se, 'b'}), "ab"},
      {"FFh inside a subnegotiation", B({Iac, Sb, 31, 0, Iac, Iac, 0, 24, Iac, Se, 'z'}), "z"},
      {"subnegotiation ended by another command", B({Iac, Sb, 24, 1, Iac, Nop, 'k'}), "k"},
      {"a stray SE", B({Iac, Se, 'q'}), "q"},
      {"IAC and a byte that is no command", B({Iac, 'x', 'y'}), "y"},
  };
  for (int command : {Nop, DataMark, Brk, Ip, Ao, Ayt, Ec, El, Ga}) {
    cases.push_back({"command", B({'a', Iac, command, 'b'}), "ab"});
  }
  for (const Case& c : cases) {
    ExpectEverySplit(c.in, {c.data, ""}, false, c.name);
    ExpectEverySplit(c.in, {c.data, ""}, true, std::string(c.name) + " (opened)");
  }
}

// Every verb for every option from a fresh line (nothing on, nothing asked).
TEST(TelnetOptions, EveryRequestOnAFreshLine) {
  for (int option = 0; option < 256; ++option) {
    const bool offer = option == OptEcho || option == OptSga || option == OptBinary;
    const bool accept = option == OptSga || option == OptBinary;
    const struct {
      int verb;
      std::string answer;
    } table[] = {
        {Do, B({Iac, offer ? Will : Wont, option})},
        {Dont, ""},
        {Will, B({Iac, accept ? Do : Dont, option})},
        {Wont, ""},
    };
    for (const auto& row : table) {
      ExpectEverySplit(B({Iac, row.verb, option, 'k'}), {"k", row.answer}, false,
                       "verb " + std::to_string(row.verb) + " option " + std::to_string(option));
    }
  }
}

// One answer per change of state, none for the state in force.
TEST(TelnetOptions, OnlyAChangeIsAnswered) {
  struct Step {
    int verb;
    int option;
    std::string answer;
  };
  struct Case {
    const char* name;
    bool opened;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // clang-format off
      {"the client agrees to the opening", true,
       {{Do, OptEcho, ""}, {Do, OptSga, ""}, {Will, OptSga, ""}, {Do, OptBinary, ""}, {Will, OptBinary, ""},
        // clang-format on
        {Do, OptEcho, ""}}},
      // clang-format off
      {"the client refuses echo, later asks for it, then turns it off", true,
       {{Dont, OptEcho, ""}, {Dont, OptEcho, ""}, {Do, OptEcho, B({Iac, Will, OptEcho})}, {Do, OptEcho, ""},
        {Dont, OptEcho, B({Iac, Wont, OptEcho})}, {Dont, OptEcho, ""}}},
      {"the client refuses binary both ways", true,
       // clang-format on
       {{Wont, OptBinary, ""}, {Dont, OptBinary, ""}, {Will, OptBinary, B({Iac, Do, OptBinary})}}},
      // clang-format off
      {"a fresh line: each change once", false,
       {{Will, OptSga, B({Iac, Do, OptSga})}, {Will, OptSga, ""}, {Wont, OptSga, B({Iac, Dont, OptSga})},
        {Wont, OptSga, ""}, {Do, OptBinary, B({Iac, Will, OptBinary})}, {Do, OptBinary, ""}}},
      {"refused options are refused every time, off stays off", false,
       {{Do, 24, B({Iac, Wont, 24})}, {Do, 24, B({Iac, Wont, 24})}, {Dont, 24, ""}, {Will, 31, B({Iac, Dont, 31})},
        {Wont, 31, ""}, {Will, OptEcho, B({Iac, Dont, OptEcho})}}},
      // clang-format on
  };
  for (const Case& c : cases) {
    TelnetReceiver r;
    if (c.opened) r.OptionState().Opened();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const Result got = Feed(r, B({Iac, s.verb, s.option}), {});
      EXPECT_EQ(got.answers, s.answer) << c.name << ", step " << i;
      EXPECT_EQ(got.data, "") << c.name << ", step " << i;
    }
  }
}

// RFC 1143's table, for each side: every state (reached by the door's own
// requests and the peer's), every request received, and what it leaves and
// answers.
TEST(TelnetOptions, EveryQMethodTransition) {
  using Q = Options::Q;
  enum class Start { No, Yes, WantNo, WantNoOpposite, WantYes, WantYesOpposite };
  struct Row {
    Start start;
    bool on;  // the peer's request: DO/WILL, else DONT/WONT
    Q state;
    bool answered;  // and if so: on if the state is Yes or WantYes
  };
  const Row rows[] = {
      // clang-format off
      {Start::No, true, Q::Yes, true},          {Start::No, false, Q::No, false},
      {Start::Yes, true, Q::Yes, false},        {Start::Yes, false, Q::No, true},
      {Start::WantNo, true, Q::No, false},      {Start::WantNo, false, Q::No, false},
      {Start::WantNoOpposite, true, Q::Yes, false}, {Start::WantNoOpposite, false, Q::WantYes, true},
      {Start::WantYes, true, Q::Yes, false},    {Start::WantYes, false, Q::No, false},
      {Start::WantYesOpposite, true, Q::WantNo, true}, {Start::WantYesOpposite, false, Q::No, false},
      // clang-format on
  };
  for (const bool ourSide : {true, false}) {
    // Our side: the peer says DO/DONT, we ask and answer WILL/WONT; theirs
    // the other way round. SGA is agreeable both ways.
    const int peerOn = ourSide ? Do : Will, peerOff = ourSide ? Dont : Wont;
    const int askOn = ourSide ? Will : Do, askOff = ourSide ? Wont : Dont;
    for (const Row& row : rows) {
      Options o;
      std::string sent;
      if (row.start == Start::Yes || row.start == Start::WantNo || row.start == Start::WantNoOpposite) {
        o.Received(static_cast<std::uint8_t>(peerOn), OptSga, sent);
      }
      if (row.start == Start::WantNo || row.start == Start::WantNoOpposite) o.Ask(askOff, OptSga, sent);
      if (row.start == Start::WantNoOpposite) o.Ask(askOn, OptSga, sent);
      if (row.start == Start::WantYes || row.start == Start::WantYesOpposite) o.Ask(askOn, OptSga, sent);
      if (row.start == Start::WantYesOpposite) o.Ask(askOff, OptSga, sent);
      std::string answer;
      o.Received(static_cast<std::uint8_t>(row.on ? peerOn : peerOff), OptSga, answer);
      const Options::Side& side = ourSide ? o.LocalSide(OptSga) : o.RemoteSide(OptSga);
      const std::string name = std::string(ourSide ? "ours" : "theirs") + ", start " +
                               std::to_string(static_cast<int>(row.start)) + (row.on ? ", on" : ", off");
      EXPECT_EQ(side.state, row.state) << name;
      EXPECT_FALSE(side.opposite) << name;
      const bool answerOn = row.state == Q::Yes || row.state == Q::WantYes;
      EXPECT_EQ(answer, row.answered ? B({Iac, answerOn ? askOn : askOff, OptSga}) : "") << name;
    }
  }
}

// The door's own requests: one command when the state changes, none for one
// in force or under way; a change of mind while a request is under way waits
// in the queue for the peer's reply.
TEST(TelnetOptions, OwnRequests) {
  using Q = Options::Q;
  Options o;
  std::string sent;
  o.Ask(Will, OptEcho, sent);
  o.Ask(Will, OptEcho, sent);
  EXPECT_EQ(sent, B({Iac, Will, OptEcho}));
  EXPECT_TRUE(o.Local(OptEcho)) << "in force from the moment it is sent";
  o.Ask(Wont, OptEcho, sent);
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_TRUE(o.LocalSide(OptEcho).opposite);
  o.Ask(Will, OptEcho, sent);  // changed back: nothing left queued
  EXPECT_FALSE(o.LocalSide(OptEcho).opposite);
  std::string answer;
  o.Received(Do, OptEcho, answer);
  EXPECT_EQ(o.LocalSide(OptEcho).state, Q::Yes);
  EXPECT_EQ(answer, "");
  o.Ask(Wont, OptEcho, sent);
  EXPECT_EQ(sent.substr(3), B({Iac, Wont, OptEcho}));
  EXPECT_FALSE(o.Local(OptEcho)) << "off from the moment it is asked";
  o.Ask(Dont, 24, sent);  // off already: nothing
  EXPECT_EQ(sent.size(), 6u);
}

// A peer repeating a request: answered once when it changes the state, never
// again while it is in force; a refusal is repeated (RFC 1143: the peer
// waits for it), each answering one request.
TEST(TelnetOptions, RepeatedRequests) {
  const struct {
    const char* name;
    int verb, option;
    std::string first, again;
  } table[] = {
      {"DO ECHO, agreed", Do, OptEcho, B({Iac, Will, OptEcho}), ""},
      {"WILL SGA, agreed", Will, OptSga, B({Iac, Do, OptSga}), ""},
      {"DONT ECHO, off", Dont, OptEcho, "", ""},
      {"DO 99, refused", Do, 99, B({Iac, Wont, 99}), B({Iac, Wont, 99})},
      {"WILL ECHO, refused", Will, OptEcho, B({Iac, Dont, OptEcho}), B({Iac, Dont, OptEcho})},
  };
  for (const auto& row : table) {
    TelnetReceiver r;
    EXPECT_EQ(Feed(r, B({Iac, row.verb, row.option}), {}).answers, row.first) << row.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Feed(r, B({Iac, row.verb, row.option}), {}).answers, row.again) << row.name;
  }
}

TEST(TelnetOptions, OpeningBytesAndStates) {
  EXPECT_EQ(OpeningBytes(),
            B({Iac, Will, OptEcho, Iac, Will, OptSga, Iac, Do, OptSga, Iac, Will, OptBinary, Iac, Do, OptBinary}));
  Options o;
  o.Opened();
  EXPECT_TRUE(o.Local(OptEcho) && o.Local(OptSga) && o.Local(OptBinary));
  EXPECT_TRUE(o.Remote(OptSga) && o.Remote(OptBinary));
  EXPECT_FALSE(o.Remote(OptEcho));
  std::string answers;
  o.Received(Dont, OptBinary, answers);
  EXPECT_FALSE(o.Local(OptBinary));
  EXPECT_EQ(answers, "");
}

// Two ends that follow these rules, one or both sending the opening: the
// talk ends within a few rounds and the ends agree on every option.
TEST(TelnetOptions, TwoEndsNeverLoop) {
  for (const bool bothOpen : {false, true}) {
    TelnetReceiver a;
    TelnetReceiver b;
    a.OptionState().Opened();
    std::string toB = OpeningBytes();
    std::string toA;
    if (bothOpen) {
      b.OptionState().Opened();
      toA = OpeningBytes();
    }
    int rounds = 0;
    while ((!toA.empty() || !toB.empty()) && rounds < 10) {
      const Result atB = Feed(b, toB, {});
      const Result atA = Feed(a, toA, {});
      toA = atB.answers;
      toB = atA.answers;
      ++rounds;
    }
    EXPECT_LE(rounds, 3) << bothOpen;
    for (int option : {OptEcho, OptSga, OptBinary}) {
      EXPECT_EQ(a.OptionState().Local(option), b.OptionState().Remote(option)) << bothOpen << " " << option;
      EXPECT_EQ(a.OptionState().Remote(option), b.OptionState().Local(option)) << bothOpen << " " << option;
    }
    EXPECT_TRUE(a.OptionState().Local(OptSga) && a.OptionState().Remote(OptBinary)) << bothOpen;
    EXPECT_FALSE(a.OptionState().Local(OptEcho)) << bothOpen << ": neither end takes the other's echo";
  }
}

TEST(TelnetSend, FfhIsDoubledAndEveryByteComesBack) {
  const struct {
    std::string in, out;
  } table[] = {
      {"", ""},
      {"abc", "abc"},
      {B({0xFF}), B({Iac, Iac})},
      {B({'a', 0xFF, 0xFF, 'b'}), B({'a', Iac, Iac, Iac, Iac, 'b'})},
      {B({13, 0, 13, 10}), B({13, 0, 13, 10})},
  };
  for (const auto& row : table) {
    std::vector<std::uint8_t> out(row.in.size() * 2 + 1);
    const std::size_t n =
        EscapeOutgoing(reinterpret_cast<const std::uint8_t*>(row.in.data()), row.in.size(), out.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), row.out);
  }
  // Every byte value, CR NUL and CR LF among them, through the send side and
  // a transfer's receive side on a binary line.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += B({13, 0, 13, 10, 13, 13, 0xFF});
  std::vector<std::uint8_t> wire(all.size() * 2);
  const std::size_t n = EscapeOutgoing(reinterpret_cast<const std::uint8_t*>(all.data()), all.size(), wire.data());
  TelnetReceiver r(TelnetReceiver::Mode::Transfer);
  r.OptionState().Opened();
  const Result back = Feed(r, std::string(reinterpret_cast<const char*>(wire.data()), n), {7, 200});
  EXPECT_EQ(back.data, all);
}

// A transfer keeps CR NUL and CR LF while the client sends binary, and reads
// them as one CR, as keys are, when it does not.
TEST(TelnetReceive, TransferModeAndCr) {
  const std::string in = B({13, 0, 13, 10, 'x'});
  TelnetReceiver binary(TelnetReceiver::Mode::Transfer);
  binary.OptionState().Opened();
  EXPECT_EQ(Feed(binary, in, {1, 3}).data, in);
  TelnetReceiver ascii(TelnetReceiver::Mode::Transfer);
  ascii.OptionState().Opened();
  Feed(ascii, B({Iac, Wont, OptBinary}), {});
  EXPECT_EQ(Feed(ascii, in, {1, 3}).data, B({13, 13, 'x'}));
  TelnetReceiver keys;
  keys.OptionState().Opened();
  EXPECT_EQ(Feed(keys, in, {1, 3}).data, B({13, 13, 'x'}));
}

}  // namespace

namespace {

// Received bytes fed to a telnet line's codec the way the host line reads
// them: never more than Intake allows, the answers drained only once it
// allows nothing (a caller who reads nothing until the door stops reading).
struct Flooded {
  std::string data;
  std::size_t mostQueued = 0;
  int stops = 0;  // times the codec took nothing until its answers were read
};

Flooded FeedLikeALine(const std::string& stream) {
  platform::LineCodec codec;
  codec.EnableTelnet();
  Flooded out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = std::min(codec.Intake(platform::LineBuffer::Capacity), stream.size() - at);
    if (n == 0) {
      ++out.stops;
      codec.Control().clear();
      continue;
    }
    std::vector<std::uint8_t> buf(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    const std::size_t len = codec.Decode(buf.data(), n, buf.data());
    out.data.append(reinterpret_cast<const char*>(buf.data()), len);
    out.mostQueued = std::max(out.mostQueued, codec.Control().size());
    at += n;
  }
  return out;
}

std::string Repeat(const std::string& unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

}  // namespace

// However a caller floods, the answers queued for it stay within their cap
// (the line is held back instead) and every data byte comes through.
TEST(TelnetFlood, AnswersStayCappedAndNoDataIsLost) {
  std::string unknown;
  for (int option = 40; option < 240; ++option) unknown += B({Iac, Do, option});
  const struct {
    const char* name;
    std::string stream, data;
    bool heldBack;
  } table[] = {
      {"toggles", Repeat(B({Iac, Do, OptEcho, Iac, Dont, OptEcho}), 1 << 20), "", true},
      {"unknown options", Repeat(unknown, 1 << 20), "", true},
      {"keys among toggles", Repeat(B({Iac, Dont, OptEcho, 'k', Iac, Do, OptEcho}), 70000), std::string(10000, 'k'),
       true},
      {"subnegotiation without end", B({Iac, Sb, 24}) + std::string(1 << 20, 'x'), "", false},
      {"NUL", std::string(1 << 16, '\0'), std::string(1 << 16, '\0'), false},
  };
  for (const auto& row : table) {
    const Flooded got = FeedLikeALine(row.stream);
    EXPECT_LE(got.mostQueued, platform::LineCodec::ControlCapacity) << row.name;
    EXPECT_EQ(got.stops > 0, row.heldBack) << row.name;
    EXPECT_EQ(got.data, row.data) << row.name;
  }
}
