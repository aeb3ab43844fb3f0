// Scanning and searching: the mode menu, the category menu, the match test,
// the start-number dialogue, and the full-text scan (menu 1); the quick scan
// (ads/quick_scan.h) shares them.
//
// Search modes: 'A' all ads, 'C' a category (search text: its number as
// decimal text), 'K' keywords, 'T' title and text lines, 'U' author; 'Q' no
// search. A match in K, T and U is a plain substring test after upper-casing
// a..z; a deleted ad never matches.
//
// Both scans walk KIOSKA.PTR forward from the chosen ad, taking the record
// count again whenever the position passes the last count known, so ads that
// other nodes append meanwhile are reached. After every wait for the caller
// they re-read from the file, since other nodes rewrite headers in place.
// Only a full scan in mode A that reached the last ad stamps the caller's
// lastRead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ads/ad_files.h"
#include "common/text.h"

namespace ads {

// The mode menu; the chosen letter (Enter gives 'A').
char ScanMenu();

// The category menu over the named categories; none when the caller aborts
// with Q ("Processing aborted..." sent).
std::optional<std::uint8_t> ChooseCategory();

// A search mode and its text, prepared once for a walk over many ads (the
// text upper-cased once, a category number parsed once). Matches tests a
// stored header in place, and in mode T the ad's stored text lines through
// files (which must hold KIOSKA.DAT): the walks decode only the ads they show.
class AdSearch {
 public:
  AdSearch(char mode, std::string_view searchText);
  bool Matches(const std::uint8_t* header, AdFiles& files) const;

 private:
  char mode_;
  common::UpperSearch text_;
  std::optional<std::int32_t> category_;
};

// Tests CurrentAd; in mode T also loads its text into AdText through files
// (which must hold KIOSKA.DAT), whatever the title gave.
bool AdMatches(char mode, std::string_view searchText, AdFiles& files);

// The answer to a start-number prompt, checked against the record count
// noted when the files were opened.
struct StartAnswer {
  enum class Kind { Quit, Invalid, Start } kind = Kind::Invalid;
  std::int32_t position = 0;  // Kind::Start: the first ad to look at
};

// Reads the answer (at most 10 characters; Enter gives defaultStart), trims
// blanks at both ends. Q (any case) quits. Not a number, 0, or above
// recordCount is invalid; blanks alone and negative numbers start at the
// last ad.
StartAnswer ReadStartNumber(std::int32_t recordCount, std::int32_t defaultStart);

// The same check on a given answer (no input), for tests.
StartAnswer CheckStartNumber(std::string_view answer, std::int32_t recordCount);

// The start dialogue of a scan over the open files, in the full scan's
// wording or the quick scan's: the default is LastReadAdNumber in mode A and
// 1 otherwise. The first ad to look at; none when the caller quit or gave an
// invalid number (the files are then closed).
enum class ScanKind { Full, Quick };
std::optional<std::int32_t> AskScanStart(AdFiles& files, char mode, ScanKind kind);

// The search text of a mode, asked as the scans ask it (the kind decides the
// line ends after a keyword): "" for A, the line typed for K, T and U, the
// category's number for C. None when the caller gave up (an empty line, Q at
// the category menu).
std::optional<std::string> AskSearchText(char mode, ScanKind kind);

// Menu 1 and its scan.
void ScanAds();
void ScanFrom(char mode, std::string_view searchText);

}  // namespace ads
