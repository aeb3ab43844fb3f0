// Posting an ad (menu 3): the caller composes a new ad field by field in
// CurrentAd and AdText (category, title, four contact lines, up to 50 text
// lines with word wrap, keywords), sees it as it will be listed, may correct
// it with the field editor (ads/edit_ad.h), and adds it.
//
// Invariants
//   - Nothing is written before the caller's A at the confirmation: QUIT
//     (any letter case, the whole field), an empty title, Q at the category
//     menu or at the confirmation end with "Processing aborted...", and a
//     lost carrier or a time-out ends the door, with the files as they were.
//   - The ad is appended text first, header last, each under its file's
//     append lock (AdFiles::AppendNewAd), so nodes posting at once never
//     interleave their lines and a crash never leaves a header pointing past
//     the end of KIOSKA.DAT.
//   - The caller's keys pass the line editors' filter: no control codes or
//     escape sequences are stored or echoed; CP437 bytes are kept.
#pragma once

namespace ads {

// Menu 3.
void PostAd();

}  // namespace ads
