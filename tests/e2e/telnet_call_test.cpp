// The real door with a caller who speaks telnet (KIOSKA_COM1=telnet:fd:N):
// the exact negotiation it receives, data bytes FFh both ways, Enter as a
// client in either mode sends it.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/telnet_caller.h"
#include "tests/e2e/write_fixture.h"
#include "tests/support/door_texts.h"

using testing_support::PressAnyKey;
using testing_support::ScanPrompt;

namespace {

using namespace write_test;
using namespace telnet_test;

const std::string ClientOffersWindowSize = B({Iac, Will, OptNaws, Iac, Sb, OptNaws, 0, 80, 0, 25, Iac, Se});

TEST(TelnetCall, APostingWithFfhInItsTitleIsStoredAndListedWhole) {
  Board board;
  board.WriteAds({});
  auto caller = board.Call(DoorInfoFile{}, {"/NOLOG"}, {}, "SFDOORS.DAT", {"KIOSKA_COM1=telnet:fd:10"});
  DoorProcess& door = caller->Door();
  ASSERT_TRUE(door.WaitFor(Opening));
  // The opening comes before anything else.
  ASSERT_EQ(door.Received().substr(0, Opening.size()), Opening);
  door.Send(ClientAgrees + ClientOffersWindowSize);
  ASSERT_TRUE(caller->At(PressAnyKey, "x"));
  ASSERT_TRUE(caller->At(MenuPrompt, "3"));
  // Enter as an ASCII-mode client sends it (CR NUL, CR LF), as a binary one
  // does (CR); commands among the keys; FFh typed as IAC IAC, split.
  ASSERT_TRUE(caller->At("Continue [Y/n]: ", "y1Bike"));
  door.Send("\xFF");
  door.Drain(100);
  door.Send(B({Iac, 'x', Iac, Nop}) + "z" + B({13, 0}));
  door.Send("Jo Sample" + B({13, 10}) + "Phone 555" + B({Iac, Ayt, 13}) + "\r\r");
  door.Send(B({'L', 'i', 'n', 'e', 13, 0, 13, 0}) + "bike\r");
  ASSERT_TRUE(caller->At(ConfirmPrompt, "a"));
  ASSERT_TRUE(caller->At(Added, "x"));
  ASSERT_TRUE(caller->At(MenuPrompt, "2"));
  ASSERT_TRUE(caller->At(ScanPrompt, "a"));
  ASSERT_TRUE(caller->At("<ENTER>=1: ", "\r"));
  ASSERT_TRUE(caller->At(PressAnyKey, "x"));
  ASSERT_TRUE(QuitAtMenu(*caller));

  const auto headers = board.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].title.Value(), "Bike\xFFxz");
  EXPECT_EQ(board.TextOf(headers[1]), std::vector<std::string>{"Line"});

  std::string commands;
  const std::string data = DataOf(door.Received().substr(Opening.size()), commands);
  // Only the window size is refused; the agreements get no answer.
  EXPECT_EQ(commands, B({Iac, Dont, OptNaws}));
  EXPECT_NE(data.find("Bike\xFFxz\n\r"), std::string::npos) << "the echo";
  EXPECT_NE(data.find("Line #2: Phone 555\n\rLine #3: \n\rLine #4: \n\r"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\nBike\xFFxz\r\nSubmitted by: John Smith"), std::string::npos) << "the preview";
  EXPECT_NE(data.find("  Bike\xFFxz\r\n\r\nNo more data to view..."), std::string::npos) << "the scan";
}

}  // namespace
