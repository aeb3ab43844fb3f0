// Deleting (menu 5) and un-deleting (menu 6) the caller's own ads, or any ad
// for the sysop: the dialogue of ads/own_ads.h with a one-byte change per ad.
//
// Only the deleted byte of the header is written, so an edit another node
// stored meanwhile is never undone by this node's older copy of the rest;
// deleting and then un-deleting an ad gives back its record byte for byte.
// The ad's text and its changed stamp are not touched.
#pragma once

#include <cstdint>

#include "ads/ad_files.h"

namespace ads {

void DeleteAd();
void UndeleteAd();

// The change of one offered ad n after a Y: its deleted byte set (1) or
// cleared (0), the two log lines written, the byte stored.
void SetDeletedFlag(AdFiles& files, std::int32_t adNumber, bool deleted);

}  // namespace ads
