// The dialogue that editing, deleting and un-deleting share: the caller names
// an ad number, the door walks forward through KIOSKA.PTR and offers, one by
// one, the ads the caller may change, asks a question for each, and goes on
// while the caller wants more.
//
// Offer rule: never ad 1 (the seed ad, not even to the sysop); the ad's
// deleted byte is the one the change wants (0 to edit or delete, exactly 1
// to un-delete); and its author equals the caller's name exactly (letter case
// counts), unless the caller is the sysop.
//
// Other nodes append ads and rewrite headers meanwhile: the record count is
// taken again whenever the walk passes the last count known, and everything
// buffered is dropped after every wait for the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ads/ad_files.h"

namespace ads {

enum class AdChange { Edit, Delete, Undelete };

// Runs the whole dialogue of the change: its log line, the sysop's or the
// caller's texts, the start prompt, the walk, "No more data to view...".
void ChangeOwnAds(AdChange change);

// True when the ad read as number n may be offered for the change.
bool MayOffer(const AdHeader& ad, std::int32_t adNumber, AdChange change, bool sysop);

// The start prompt's answer: Q, an invalid answer (the message has been
// sent; the prompt is asked again with nextDefault), or the first ad.
struct StartChoice {
  enum class Kind { Quit, Invalid, Start } kind = Kind::Invalid;
  std::int32_t position = 0;     // Kind::Start
  std::int32_t nextDefault = 0;  // the default the next prompt offers
};

// Judges an answer (as typed, Enter already replaced by the default) against
// the record count: Q (any case, blanks around it) quits; a whole number
// becomes the next default, letters make it 0; 0 and numbers above the count
// are invalid; a number below the count starts there, the count itself and
// negative numbers start at the last ad.
StartChoice CheckStartChoice(std::string_view answer, std::int32_t recordCount);

}  // namespace ads
