// KIOSKA.PRO, the sysop's category names, from a file of any bytes: every
// name is at most 20 characters with no blank at either end, and every
// category number a damaged ad may hold names an entry of the table.
#include "ads/ad_files.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterBoardDirectory();
  fuzz::WriteBoardFile(ads::CategoryFileName, fuzz::AsText(data, size));
  ads::ResetCategories();
  fuzz::MustNotStop("KIOSKA.PRO", [] { ads::LoadCategories(); });
  for (std::uint8_t n = ads::FirstCategory; n <= ads::LastCategory; ++n) {
    const std::string& name = ads::CategoryTable[n];
    Require(name.size() <= ads::MaxCategoryName, "category name over 20 characters");
    Require(name.empty() || (name.front() != ' ' && name.back() != ' '), "category name not trimmed");
  }
  for (int category = 0; category <= 255; ++category) {
    const std::string& name = ads::CategoryName(static_cast<std::uint8_t>(category));
    Require(&name >= &ads::CategoryTable[ads::FirstCategory] && &name <= &ads::CategoryTable[ads::LastCategory],
            "a category number names no entry of the table");
  }
  return 0;
}
