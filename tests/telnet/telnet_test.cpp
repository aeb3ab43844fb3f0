// The telnet layer as tables: received bytes in, data and answers out, whole,
// split at every point and byte by byte; the option states; the send side.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::telnet;

// The list holds ints so that character literals, telnet constants and values such as 0xFF can
// stand in the same braces; a list of signed char would refuse 0xFF as narrowing. Bytes are
// appended one by one, so a 0 stays in the string instead of ending it as in a plain literal.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// What a receiver gave over all the pieces of one input. Data for the door and answers for the
// wire stay apart, so a byte that lands on the wrong side shows.
struct Result {
  std::string data;
  std::string answers;
  bool operator==(const Result&) const = default;
};

// Feeds input to a receiver in the pieces given by cuts (offsets).
Result Feed(TelnetReceiver& r, const std::string& input, const std::vector<std::size_t>& cuts) {
  Result out;
  std::size_t from = 0;
  // Cuts must ascend and stay within the input, or end - from wraps round to a huge size.
  std::vector<std::size_t> ends = cuts;
  // The end of the input is the last cut, so an empty list means one read. For 10 bytes, {1, 3}
  // gives pieces of 1, 2 and 7 bytes.
  ends.push_back(input.size());
  for (std::size_t end : ends) {
    // The extra byte gives the vector storage even for an empty piece, as when one end in
    // TwoEndsNeverLoop has nothing to deliver.
    std::vector<std::uint8_t> data(end - from + 1);
    std::size_t len = 0;
    // All pieces share one answers string, so Receive must add to it and keep what earlier pieces
    // left there. The data buffer and len start anew each time and are joined below.
    r.Receive(reinterpret_cast<const std::uint8_t*>(input.data()) + from, end - from, data.data(), len, out.answers);
    out.data.append(reinterpret_cast<const char*>(data.data()), len);
    from = end;
  }
  return out;
}

// The same input whole, cut once at every point, and byte by byte: the
// results must not differ.
void ExpectEverySplit(const std::string& input, const Result& want, bool opened, const std::string& name) {
  // The first entry, with no cuts, is the whole input. "abc" gives {}, {1}, {2} and {1, 2};
  // starting at 1 and stopping before the size avoids empty pieces.
  std::vector<std::vector<std::size_t>> splits = {{}};
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < input.size(); ++i) {
    splits.push_back({i});
    each.push_back(i);
  }
  splits.push_back(each);
  for (const auto& cuts : splits) {
    // A new receiver for each split: option states or a half-read command from the last run would
    // change the answers.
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
  // No row may cause an answer. CR takes a following NUL or LF with it, even when a command stands
  // between them, while in CR CR LF only the second CR has a partner, so two CRs remain.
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
      {"subnegotiation ended by another command",
       B({Iac, Sb, 24, 1, Iac, Nop, 'k'}), "k"},
      {"a stray SE", B({Iac, Se, 'q'}), "q"},
      {"IAC and a byte that is no command", B({Iac, 'x', 'y'}), "y"},
  };
  for (int command : {Nop, DataMark, Brk, Ip, Ao, Ayt, Ec, El, Ga}) {
    cases.push_back({"command", B({'a', Iac, command, 'b'}), "ab"});
  }
  // Both states must give the same data: in the receiver's default mode, CR LF still becomes one
  // CR after Opened(), although binary is then on.
  for (const Case& c : cases) {
    ExpectEverySplit(c.in, {c.data, ""}, false, c.name);
    ExpectEverySplit(c.in, {c.data, ""}, true, std::string(c.name) + " (opened)");
  }
}

// Every verb for every option from a fresh line (nothing on, nothing asked).
TEST(TelnetOptions, EveryRequestOnAFreshLine) {
  // The range includes 255, the value of Iac itself: straight after a verb it must be read as the
  // option number, not as the start of a new command.
  for (int option = 0; option < 256; ++option) {
    // The two directions differ: offer is what this end agrees to do when asked by Do, accept is
    // what it lets the other end do after Will. Echo is in the first only, so Do gets Will but
    // Will gets Dont.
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
    // The trailing 'k' proves that exactly three bytes were taken as the command and that data
    // goes on after it.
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
  // The steps run in order on one receiver, so each answer depends on the steps before it.
  struct Case {
    const char* name;
    bool opened;
    std::vector<Step> steps;
  };
  // After Opened() the options asked for already count as on. A first Dont for echo is thus the
  // reply to our own offer and gets silence; the later Do is a new request and gets Will, and its
  // repeat gets nothing. A refused option never changes state, so Do 24 gets Wont 24 each time.
  const Case cases[] = {
      {"the client agrees to the opening", true,
       {{Do, OptEcho, ""}, {Do, OptSga, ""}, {Will, OptSga, ""}, {Do, OptBinary, ""}, {Will, OptBinary, ""},
        {Do, OptEcho, ""}}},
      {"the client refuses echo, later asks for it, then turns it off", true,
       {{Dont, OptEcho, ""}, {Dont, OptEcho, ""}, {Do, OptEcho, B({Iac, Will, OptEcho})}, {Do, OptEcho, ""},
        {Dont, OptEcho, B({Iac, Wont, OptEcho})}, {Dont, OptEcho, ""}}},
      {"the client refuses binary both ways", true,
       {{Wont, OptBinary, ""}, {Dont, OptBinary, ""}, {Will, OptBinary, B({Iac, Do, OptBinary})}}},
      {"a fresh line: each change once", false,
       {{Will, OptSga, B({Iac, Do, OptSga})}, {Will, OptSga, ""}, {Wont, OptSga, B({Iac, Dont, OptSga})},
        {Wont, OptSga, ""}, {Do, OptBinary, B({Iac, Will, OptBinary})}, {Do, OptBinary, ""}}},
      {"refused options are refused every time, off stays off", false,
       {{Do, 24, B({Iac, Wont, 24})}, {Do, 24, B({Iac, Wont, 24})}, {Dont, 24, ""}, {Will, 31, B({Iac, Dont, 31})},
        {Wont, 31, ""}, {Will, OptEcho, B({Iac, Dont, OptEcho})}}},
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

TEST(TelnetOptions, OpeningBytesAndStates) {
  EXPECT_EQ(OpeningBytes(), B({Iac, Will, OptEcho, Iac, Will, OptSga, Iac, Do, OptSga, Iac, Will, OptBinary, Iac, Do,
                               OptBinary}));
  // Opened() sets the states before the client has replied. Remote echo stays off because the
  // opening offers our echo and never asks for the client's.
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
    // The cap turns an endless exchange into a failed check on rounds instead of a hung test.
    while ((!toA.empty() || !toB.empty()) && rounds < 10) {
      // Both ends read the last round's bytes before either string is replaced, so messages cross
      // as on a real line. With one opening, b replies in round 1, refusing echo and agreeing to
      // the rest; a takes that silently in round 2 and both strings are empty.
      const Result atB = Feed(b, toB, {});
      const Result atA = Feed(a, toA, {});
      toA = atB.answers;
      toB = atA.answers;
      ++rounds;
    }
    EXPECT_LE(rounds, 3) << bothOpen;
    // What one end does itself, the other must record as remote, in both directions.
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
    // Twice the input is the worst case, every byte being FFh; the one more keeps the buffer from
    // being empty for the "" row.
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
  // Opened() turns binary on for the client's direction; without it transfer mode would fold the
  // CR pairs and the bytes would not match.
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
  // The cuts part each CR from its partner: 13, then 0 13, then 10 'x'. The receiver has to
  // remember the CR from one read to the next.
  EXPECT_EQ(Feed(binary, in, {1, 3}).data, in);
  TelnetReceiver ascii(TelnetReceiver::Mode::Transfer);
  ascii.OptionState().Opened();
  // Wont ends binary only for what the client sends, and that direction alone decides how CR is
  // read here.
  Feed(ascii, B({Iac, Wont, OptBinary}), {});
  EXPECT_EQ(Feed(ascii, in, {1, 3}).data, B({13, 13, 'x'}));
  TelnetReceiver keys;
  keys.OptionState().Opened();
  EXPECT_EQ(Feed(keys, in, {1, 3}).data, B({13, 13, 'x'}));
}

}  // namespace
