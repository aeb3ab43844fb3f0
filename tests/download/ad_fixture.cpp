#include "tests/download/ad_fixture.h"

#include <vector>

#include "ads/records.h"
#include "door/banners.h"
#include "tests/support/files.h"
#include "tests/support/records_fixture.h"

namespace download_test {

namespace {

ads::AdHeader Ad(std::uint8_t deleted, int year, int month, int day, const char* author, std::uint8_t category,
                 const char* title, std::vector<const char*> contacts, const char* keywords, int firstLine,
                 int lineCount) {
  ads::AdHeader h;
  h.deleted = deleted;
  h.author.Assign(author);
  h.entered = common::PackedDateTime::Pack({year, month, day, 10, 30, 0});
  h.changed = h.entered;
  h.category = category;
  h.title.Assign(title);
  for (std::size_t i = 0; i < contacts.size(); ++i) h.contact[i].Assign(contacts[i]);
  h.keywords.Assign(keywords);
  h.firstLine = firstLine;
  h.lineCount = lineCount;
  return h;
}

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

void WriteSmallDatabase(const std::string& dir) {
  const std::vector<ads::AdHeader> headers{
      Ad(0, 1994, 3, 14, "Ann Author", 5, "Red bike, hardly used", {"c1", "", "c3", ""}, "BIKE RED", 0, 3),
      Ad(1, 2003, 1, 2, "Bob Seller", 1, "Old sofa", {"555-0100"}, "SOFA", 3, 1),
      Ad(0, 1999, 12, 31, "Cy Buyer", 2, "Wanted: a lamp", {"Cy", "Box 7", "Millbrook", "555-0199"}, "", 4, 2),
  };
  std::vector<ads::AdTextLine> lines;
  for (const char* text : {"A", "", "B", "Comfy", "x", " "}) {
    ads::AdTextLine line;
    line.text.Assign(text);
    lines.push_back(line);
  }
  testing_support::WriteFile(dir + "/KIOSKA.PTR", testing_support::AdHeaderFile(headers));
  testing_support::WriteFile(dir + "/KIOSKA.DAT", testing_support::AdTextFile(lines));
}

std::string ExpectedHeader() {
  std::string header;
  for (const std::string& line : door::WelcomeBox(false)) header += line + "\r\n";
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
