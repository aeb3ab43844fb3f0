// A telnet caller for the tests, written from the protocol and kept apart
// from the door's own telnet code: the bytes a client sends, the data in what
// it receives, a client-side relay that puts a real lrzsz receiver behind a
// telnet line, and a whole call played over such a line.
#pragma once

#include <initializer_list>
#include <string>

#include "tests/support/session.h"

namespace telnet_test {

std::string B(std::initializer_list<int> bytes);

enum : int { Iac = 255, Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240, Nop = 241, Ayt = 246 };
enum : int { OptBinary = 0, OptEcho = 1, OptSga = 3, OptNaws = 31 };

// What the door opens every telnet line with.
extern const std::string Opening;
// What Debian's telnet answers to it.
extern const std::string ClientAgrees;

// The data bytes of what a telnet caller received (IAC IAC is one FFh); the
// commands among them are appended to commands.
std::string DataOf(const std::string& wire, std::string& commands);

// Runs `rz -q -y` in dir behind a client-side telnet relay on lineFd (FFh
// un-doubled and commands dropped on the way in, FFh doubled on the way
// out). rz's exit code; the data that came from the door after rz was done
// (the door's next screen may already be among it) goes to afterwards.
int ReceiveZmodemOverTelnet(int lineFd, const std::string& dir, std::string& afterwards);

// The keys and waits of a whole call on a telnet line, from the opening to Q:
// a posting whose title holds FFh, a scan that lists it, a ZMODEM download
// into recvDir, Q. Each step's failure is a test failure; true when all went
// through. The caller's data (commands taken out) is left in data.
bool WholeCall(testing_support::CallerLine& line, const std::string& recvDir, std::string& data);
// The title the whole call posts.
extern const std::string PostedTitle;

}  // namespace telnet_test
