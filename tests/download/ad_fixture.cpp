/*
 * Writes a three-ad database into a test's directory and gives the text an extract of it must
 * hold, so that download tests can compare whole files byte for byte. The blocks are literals that
 * repeat the ads' titles, dates and contacts, so a change to an ad needs the same change in its
 * block. A test joins the header and the blocks it expects in ad order; only the welcome box comes
 * from the program's own code.
 */
#include "tests/download/ad_fixture.h"

#include "common/welcome_box.h"
#include "tests/ads/ad_fixture.h"
#include "tests/support/files.h"

namespace download_test {

namespace {

// Blanks fill the text up to width, and a longer text would be cut: "Keywords:     SOFA" has 18
// characters, so 57 blanks follow it.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

void WriteSmallDatabase(const std::string& dir) {
  using ads_test::AdSpec;
  using ads_test::Stamp;
  ads_test::Database()
      // clang-format off
      .Add(AdSpec{.title = "Red bike, hardly used", .author = "Ann Author", .category = 5, .keywords = "BIKE RED",
                  .lines = {"A", "", "B"}, .contacts = {"c1", "", "c3", ""}, .entered = Stamp(1994, 3, 14)})
      .Add(AdSpec{.title = "Old sofa", .author = "Bob Seller", .category = 1, .keywords = "SOFA",
                  .lines = {"Comfy"}, .contacts = {"555-0100"}, .entered = Stamp(2003, 1, 2), .deleted = 1})
      .Add(AdSpec{.title = "Wanted: a lamp", .author = "Cy Buyer", .category = 2, .keywords = "",
                  .lines = {"x", " "}, .contacts = {"Cy", "Box 7", "Millbrook", "555-0199"},
                  // clang-format on
                  .entered = Stamp(1999, 12, 31)})
      .Write(dir);
}

std::string ExpectedHeader() {
  std::string header;
  for (const std::string& line : common::WelcomeBox(false)) header += line + "\r\n";
  return header + "\r\n\r\n";
}

std::string ExpectedBlock(int n) {
  const std::string rule = "\r\n" + std::string(79, '-') + "\r\n";
  switch (n) {
    case 1:
      return rule +
             "<  RECORD #1  >       Entered on 3/14/1994\r\n"
             "\r\n"
             "Red bike, hardly used\r\n"
             "Submitted by: Ann Author    Category:   BBS Advertisment\r\n"
             "\r\n" +
             Pad("Keywords:     BIKE RED", 75) + "\r\n" +
             "\r\n"
             ".  A\r\n"
             ".  B\r\n"
             "\r\n"
             "For more information contact: \r\n"
             "   c1\r\n"
             "   c3\r\n"
             "\r\n";
    // The deleted mark takes the line that is empty in a live ad's block, so the title stands on
    // the same line in both.
    case 2:
      return rule +
             "<  RECORD #2  >       Entered on 1/2/2003\r\n"
             "*** This record is DELETED ***\r\n"
             "Old sofa\r\n"
             "Submitted by: Bob Seller    Category:   For Sale\r\n"
             "\r\n" +
             Pad("Keywords:     SOFA", 75) + "\r\n" +
             "\r\n"
             ".  Comfy\r\n"
             "\r\n"
             "For more information contact: \r\n"
             "   555-0100\r\n"
             "\r\n";
    // Any number other than 1 and 2 gives this block. The text line of one blank is kept, while ad
    // 1's empty line leaves no line at all.
    default:
      return rule +
             "<  RECORD #3  >       Entered on 12/31/1999\r\n"
             "\r\n"
             "Wanted: a lamp\r\n"
             "Submitted by: Cy Buyer    Category:   Wanted to Buy\r\n"
             "\r\n" +
             Pad("Keywords:     ", 75) + "\r\n" +
             "\r\n"
             ".  x\r\n"
             ".   \r\n"
             "\r\n"
             "For more information contact: \r\n"
             "   Cy\r\n"
             "   Box 7\r\n"
             "   Millbrook\r\n"
             "   555-0199\r\n"
             "\r\n";
  }
}

void WriteCompressorFile(const std::string& dir, const std::string& line1, const std::string& line2) {
  testing_support::WriteFile(dir + "/KIOS.DAT", line1 + "\r\n" + line2 + "\r\n");
}

}  // namespace download_test
