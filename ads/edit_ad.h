// Editing an ad (menu 4) and the field editor behind it, which posting also
// uses for its E at the confirmation.
//
// EditAd walks forward from a number the caller names and offers the ads the
// caller may change (ads/own_ads.h); for an accepted ad EditAdFields corrects
// it field by field, the ad is shown again and, when the caller agrees,
// stored: its whole text appended anew to KIOSKA.DAT, then its header
// rewritten in place (AdFiles::AppendAdText, text first). The old lines stay
// in KIOSKA.DAT, unreferenced.
//
// Invariants of EditAdFields
//   - It works on CurrentAd and AdText only and writes no file.
//   - It never adds a text line: lineCount stays as it was. A line the caller
//     blanks in the middle becomes a single blank, so an edit never cuts the
//     text short; trailing blank lines are emptied but still counted.
//   - QUIT (any letter case, the whole field), an empty title or Q at the
//     category menu abort with "Processing aborted..."; every change made
//     before the abort stays in memory (the word QUIT too, in a contact or
//     text line), and the caller is still asked whether to store the ad.
//   - What the caller types passes the line editor's filter: no control
//     codes or escape sequences are stored or echoed; CP437 bytes are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ads/ad_files.h"

namespace ads {

// Menu 4.
void EditAd();

// Corrects CurrentAd and AdText field by field. False when the caller
// aborted (the message has been sent).
bool EditAdFields();

// The edit of one offered ad n, from "Edit this one" on: the question has
// been answered Y. The ad is read again first, so the caller corrects what
// is stored now, not what another node has changed since it was shown.
void EditOfferedAd(AdFiles& files, std::int32_t adNumber);

// ---- Shared with posting (and the category menu with the scans) ------------

inline constexpr int TitleWidth = 60;
inline constexpr int ContactWidth = 30;
inline constexpr int KeywordsWidth = 60;
inline constexpr char TitleRuler[] = "....^....1....^....2....^....3....^....4....^....5....^....6";
inline constexpr char ContactRuler[] = "         ....^....1....^....2....^....3";
inline constexpr char TextRuler[] = "    ....^....1....^....2....^....3....^....4....^....5....^....6....^....7....^";
inline constexpr char AbortedText[] = "Processing aborted...\r\n\r\n";

// True when the field is the word QUIT in any letter case, and nothing else.
bool IsQuit(std::string_view field);

// Sends one menu line per named category ("    n.  name") and returns the
// keys that choose them: "Q" followed by their digits.
std::string SendCategoryMenu();

// The four-column prefix of text line n: " 9. ", "10. ".
std::string LineNumberPrefix(std::int32_t n);

}  // namespace ads
