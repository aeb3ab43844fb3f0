// The start prompt's judgement and the offer rule, case by case, in-process.
#include <gtest/gtest.h>

#include <string>

#include "ads/own_ads.h"
#include "call/door_info.h"

namespace {

using ads::AdChange;
using ads::CheckStartChoice;
using Kind = ads::StartChoice::Kind;

// Position is compared for Start rows and nextDefault for every kind but Quit, so the zeros
// elsewhere are fillers, not expected results.
struct StartCase {
  const char* answer;
  Kind kind;
  std::int32_t position;  // Kind::Start
  std::int32_t nextDefault;
};

// The ad count is 10. A number past the end is refused but kept as the next default (11 stays 11),
// while unreadable text, including a number too big for 32 bits, leaves 0. "-3" starts at ad 10
// yet keeps -3 as the default; "$A" is hexadecimal for 10.
TEST(StartChoice, JudgesEachAnswerAgainstTenAds) {
  const StartCase cases[] = {
      // clang-format off
      {"1", Kind::Start, 1, 1},       {" 5 ", Kind::Start, 5, 5},     {"9", Kind::Start, 9, 9},
      {"10", Kind::Start, 10, 10},    {"-3", Kind::Start, 10, -3},    {"$A", Kind::Start, 10, 10},
      {"11", Kind::Invalid, 0, 11},   {"99", Kind::Invalid, 0, 99},   {"0", Kind::Invalid, 0, 0},
      {"abc", Kind::Invalid, 0, 0},   {"5x", Kind::Invalid, 0, 0},    {"   ", Kind::Invalid, 0, 0},
      {"99999999999", Kind::Invalid, 0, 0}, {"q", Kind::Quit, 0, 0}, {" Q ", Kind::Quit, 0, 0},
      // clang-format on
      {"QQ", Kind::Invalid, 0, 0},
  };
  for (const StartCase& c : cases) {
    const ads::StartChoice got = CheckStartChoice(c.answer, 10);
    EXPECT_EQ(got.kind, c.kind) << c.answer;
    if (c.kind == Kind::Start) {
      EXPECT_EQ(got.position, c.position) << c.answer;
    }
    if (c.kind != Kind::Quit) {
      EXPECT_EQ(got.nextDefault, c.nextDefault) << c.answer;
    }
  }
}

// Ad 1 is refused even to the sysop. For other ads, Edit and Delete need a deleted byte of 0 and
// Undelete needs exactly 1, so 2 is refused. A caller who is not the sysop must also match the
// author, case included.
TEST(OfferRule, NeverAdOneAndOnlyTheRightFlagAndAuthor) {
  // MayOffer takes no caller name, so the author is compared with this global, which must be set
  // before the loop.
  call::DoorInfo.userName = "John Smith";
  struct Case {
    std::int32_t number;
    const char* author;
    std::uint8_t deleted;
    AdChange change;
    bool sysop;
    bool offered;
  };
  const Case cases[] = {
      {1, "John Smith", 0, AdChange::Edit, true, false},     {1, "John Smith", 1, AdChange::Undelete, true, false},
      {2, "John Smith", 0, AdChange::Edit, false, true},     {2, "john smith", 0, AdChange::Edit, false, false},
      {2, "john smith", 0, AdChange::Edit, true, true},      {2, "John Smith", 1, AdChange::Edit, true, false},
      {2, "John Smith", 0, AdChange::Delete, false, true},   {2, "John Smith", 1, AdChange::Delete, false, false},
      {2, "John Smith", 1, AdChange::Undelete, false, true}, {2, "John Smith", 2, AdChange::Undelete, true, false},
      {2, "John Smith", 0, AdChange::Undelete, true, false}, {3, "Jane Doe", 1, AdChange::Undelete, false, false},
  };
  for (const Case& c : cases) {
    ads::AdHeader ad;
    ad.author.Assign(c.author);
    ad.deleted = c.deleted;
    EXPECT_EQ(ads::MayOffer(ad, c.number, c.change, c.sysop), c.offered)
        << c.number << " " << c.author << " " << int{c.deleted} << " " << static_cast<int>(c.change) << c.sysop;
  }
}

}  // namespace
