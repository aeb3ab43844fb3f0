/*
 * Plays the caller's end of a telnet line, byte by byte. WholeCall waits for each prompt before it
 * sends the keys for it, then lends the line's descriptor to ReceiveZmodemOverTelnet for the
 * download. There a thread moves bytes between the line and a socket pair that has the receiver at
 * its other end, with ClientDecoder taking telnet out on the way in. DataOf does similar work on a
 * finished capture but keeps the commands, so the negotiation can be checked.
 */
#include "tests/e2e/telnet_caller.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/door_texts.h"

using testing_support::DownloadStartPrompt;
using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ProtocolPrompt;
using testing_support::ScanPrompt;
using testing_support::TransferBegins;

namespace telnet_test {
namespace {

// The client side of the line: un-escapes what the door sends, escapes what
// the receiver sends back. Commands from the door need no answer here.
class ClientDecoder {
 public:
  std::string Decode(const char* in, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(in[i]);
      switch (state_) {
        case 0:
          if (b == Iac)
            state_ = 1;
          else
            out += static_cast<char>(b);
          break;
        case 1:
          // IAC must be tested first, as 255 also passes the >= Will test. FF FF gives one FFh; FF
          // FB 01 goes through states 1, 2 and 0 and gives nothing; FF F1 ends here, having no
          // option byte.
          state_ = b == Iac ? 0 : b >= Will ? 2 : b == Sb ? 3 : 0;
          if (b == Iac) out += '\xFF';
          break;
        case 2: state_ = 0; break;
        case 3:
          if (b == Iac) state_ = 4;
          break;
        // Inside a subnegotiation only IAC SE ends it; a doubled IAC goes back to skipping.
        case 4: state_ = b == Se ? 0 : 3; break;
      }
    }
    return out;
  }

 private:
  // Kept between calls to Decode, since one read may end in the middle of a command and the next
  // begin with its option byte.
  int state_ = 0;
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into a false result instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string Opening =
    B({Iac, Will, OptEcho, Iac, Will, OptSga, Iac, Do, OptSga, Iac, Will, OptBinary, Iac, Do, OptBinary});
const std::string ClientAgrees =
    B({Iac, Do, OptEcho, Iac, Do, OptSga, Iac, Will, OptSga, Iac, Do, OptBinary, Iac, Will, OptBinary});
const std::string PostedTitle = "Telnet \xFF title";

std::string DataOf(const std::string& wire, std::string& commands) {
  std::string data;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != '\xFF') {
      data += wire[i];
    } else if (i + 1 < wire.size() && wire[i + 1] == '\xFF') {
      data += '\xFF';
      ++i;
    } else {
      // Counts every command as three bytes, which fits IAC, verb, option; the capture must hold
      // no shorter commands and no subnegotiations.
      commands += wire.substr(i, 3);
      i += 2;
    }
  }
  return data;
}

int ReceiveZmodemOverTelnet(int lineFd, const std::string& dir, std::string& afterwards) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  bool receiverDone = false;
  std::thread relay([&] {
    ClientDecoder decoder;
    char buf[4096];
    while (true) {
      pollfd p[2] = {{lineFd, POLLIN, 0}, {sv[0], POLLIN, 0}};
      if (poll(p, 2, 100) < 0) continue;
      if (p[0].revents != 0) {
        const ssize_t n = read(lineFd, buf, sizeof buf);
        if (n <= 0) break;
        const std::string data = decoder.Decode(buf, static_cast<std::size_t>(n));
        if (receiverDone) {
          afterwards += data;
        } else if (!WriteAll(sv[0], data)) {
          afterwards += data;
        }
      }
      if (p[1].revents != 0) {
        const ssize_t n = read(sv[0], buf, sizeof buf);
        if (n <= 0) break;  // the receiver is gone
        std::string escaped;
        for (ssize_t i = 0; i < n; ++i) {
          escaped += buf[i];
          if (buf[i] == '\xFF') escaped += '\xFF';
        }
        if (!WriteAll(lineFd, escaped)) break;
      }
    }
  });
  const int code = testing_support::RunReceiver(sv[1], dir, {"rz", "-q", "-y"});
  receiverDone = true;
  // Closing this end makes the relay's read on sv[0] fail or return 0, which ends its loop. The
  // join comes before sv[0] is closed and before the return, because the thread uses both sv and
  // afterwards by reference.
  close(sv[1]);
  relay.join();
  close(sv[0]);
  return code;
}

bool WholeCall(testing_support::CallerLine& line, const std::string& recvDir, std::string& data) {
  auto at = [&line](const std::string& prompt, const std::string& keys) {
    if (!line.WaitForNext(prompt, 15000)) {
      ADD_FAILURE() << "no \"" << prompt << "\" in:\n" << line.Received();
      return false;
    }
    line.Send(keys);
    return true;
  };
  if (!line.WaitFor(Opening)) {
    ADD_FAILURE() << "no opening";
    return false;
  }
  line.Send(ClientAgrees);
  // The FFh is doubled for the wire; the door should store it once, as in PostedTitle.
  const std::string title = "Telnet " + B({Iac, Iac}) + " title";
  const bool typed = at(PressAnyKey, "x") && at(MainMenuPrompt, "3") &&
                     at("Continue [Y/n]: ", "y1" + title + "\rJo\r\r\r\rA line\r\rtelnet\r") &&
                     at("<Q>uit [A E Q]: ", "a") && at("Record has been added- press a key to continue", "x");
  if (!typed) return false;
  if (!(at(MainMenuPrompt, "2") && at(ScanPrompt, "a") && at("<ENTER>=1: ", "\r") &&
        line.WaitForNext(PressAnyKey, 15000))) {
    ADD_FAILURE() << line.Received();
    return false;
  }
  line.Send("x");
  if (!(at(MainMenuPrompt, "D") && at(DownloadStartPrompt, "\r") && at(ProtocolPrompt, "Z") &&
        line.WaitForNext(TransferBegins, 15000))) {
    ADD_FAILURE() << line.Received();
    return false;
  }
  std::string afterwards;
  const int rz = ReceiveZmodemOverTelnet(line.CallerFd(), recvDir, afterwards);
  EXPECT_EQ(rz, 0);
  // The relay may already have read the menu off the descriptor, so its text is searched before
  // waiting on the line.
  if (afterwards.find(MainMenuPrompt) == std::string::npos &&
      !line.WaitForAfter(line.Received().size(), MainMenuPrompt)) {
    ADD_FAILURE() << "no menu after the download: " << afterwards;
    return false;
  }
  line.Send("Q");
  line.WaitForHangUp(15000);
  std::string commands;
  // Not strictly in wire order: what the relay caught after the download follows everything the
  // line itself received, goodbye included.
  data = DataOf(line.Received(), commands) + afterwards;
  EXPECT_EQ(commands.substr(0, Opening.size()), Opening);
  EXPECT_EQ(commands.size(), Opening.size()) << "the agreements get no answer";
  return rz == 0;
}

}  // namespace telnet_test
