// A converted board as the door meets it: kiocvt run on version-3 files,
// then a call from a converted caller, who is recognised and sees every
// converted ad.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/door_texts.h"
#include "tests/support/files.h"
#include "tests/support/records_fixture.h"
#include "tests/support/session.h"

using testing_support::MainMenuPrompt;
using testing_support::PressAnyKey;
using testing_support::ScanPrompt;
using testing_support::ViewMorePrompt;

namespace {

namespace ts = testing_support;

TEST(ConvertedBoard, DoorRecognisesCallersAndShowsEveryAd) {
  ts::TempDir dir;
  // The second ad is made with 3, the number of text lines that the checks at the end look for.
  // The samples count from 0, the door from 1: sample ad 1 is #002 in the listing.
  ts::WriteFile(dir / "KIOSKA.DAT", ts::VersionThreeAdFile({ts::SampleVersionThreeAd(0), ts::SampleVersionThreeAd(1, 3),
                                                            ts::SampleVersionThreeAd(2)}));
  ts::WriteFile(dir / "KIOSKA.USR",
                ts::VersionThreeCallerFile({ts::SampleVersionThreeCaller(0), ts::SampleVersionThreeCaller(1)}));
  // The converter gets no arguments, so it must run in the board's directory to find the files.
  // The quotes keep a path with spaces in one piece.
  const std::string convert = "cd '" + dir.path() + "' && '" + KIOCVT_BIN + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0);

  ts::DoorInfoFile info;
  info.userName = "Caller 1";  // two visits before, last seen on May 2, 1994
  info.welcomeName = "Caller";
  ts::WriteDoorInfo(dir.path(), info);
  ts::DoorProcess door({dir.path(), {"/NOLOG"}, {}, {}, "", true});
  ASSERT_TRUE(door.WaitForNext(PressAnyKey));
  door.Send("x");
  ASSERT_TRUE(door.WaitForNext(MainMenuPrompt));
  const std::string greeting = door.TakeNew();
  EXPECT_NE(greeting.find("Welcome back to the Kioska door\r\nYou were last here on 5-2-1994\r\n"), std::string::npos)
      << greeting;
  // The converted record holds two visits and this call is added before the greeting: 2 + 1 = 3.
  EXPECT_NE(greeting.find("You have accessed this door 3 times.\r\nThere are 3 ads on this database;\r\n"
                          "You have submitted 0 of those ads.\r\n"),
            std::string::npos)
      << greeting;
  // The quick scan of all ads from the first.
  door.Send("2");
  ASSERT_TRUE(door.WaitForNext(ScanPrompt));
  door.Send("a");
  // Waiting in two steps passes over the default number that the prompt shows between the equals
  // sign and the colon.
  ASSERT_TRUE(door.WaitForNext("<ENTER>="));
  ASSERT_TRUE(door.WaitForNext(": "));
  door.Send("1\r");
  ASSERT_TRUE(door.WaitForNext("No more data to view...")) << door.Received();
  const std::string listing = door.TakeNew();
  // One unbroken string checks the order too: a missing, repeated or extra ad between these three
  // would break the match.
  EXPECT_NE(listing.find("#001 03/01/93  Title of ad 0\r\n#002 03/02/93  Title of ad 1\r\n"
                         "#003 03/03/93  Title of ad 2\r\n"),
            std::string::npos)
      << listing;
  ASSERT_TRUE(door.WaitForNext(PressAnyKey));
  door.Send("x");
  // The full text of the second ad, its three lines from the converted text.
  ASSERT_TRUE(door.WaitForNext("]: ", 10000));
  // Drops the menu's output, so that the text taken below holds only what follows choice 1.
  door.TakeNew();
  door.Send("1");
  ASSERT_TRUE(door.WaitForNext(ScanPrompt));
  door.Send("a");
  ASSERT_TRUE(door.WaitForNext("<ENTER>="));
  ASSERT_TRUE(door.WaitForNext(": "));
  // Ad #002 is sample ad 1, the one with three lines.
  door.Send("2\r");
  ASSERT_TRUE(door.WaitForNext(ViewMorePrompt)) << door.Received();
  const std::string shown = door.TakeNew();
  EXPECT_NE(shown.find("Title of ad 1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Line 1 of ad 1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Line 3 of ad 1"), std::string::npos) << shown;
  // A fourth line would mean that the converted ad's text runs past its end.
  EXPECT_EQ(shown.find("Line 4 of ad 1"), std::string::npos) << shown;
  // Declining further ads leads back to the menu, where Q must end the door with status 0.
  door.Send("n");
  ASSERT_TRUE(door.WaitForNext(MainMenuPrompt));
  door.Send("q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
