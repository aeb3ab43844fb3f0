// Showing one ad: the full display (record line, deleted mark, title,
// author and category, keyword bar, text lines, contact lines) and the
// one-line summary of the quick scan. Both show whatever CurrentAd and
// AdText hold; neither reads a file. Everything after the display's first
// blank lines goes through the paged output, so a caller who stops the
// listing cuts the rest off.
//
// Numbers are shown whole: where a fixed-width column would keep only the
// first digits (ad 1234 in a three-digit column), the column grows.
#pragma once

#include <cstdint>
#include <string>

namespace ads {

// The full display of CurrentAd as ad n (0 for an ad being composed).
void ShowAd(std::int32_t adNumber);

// "#" + the number in three columns, zero-filled + " " + MM/DD/YY of
// entered + two blanks; then the title and CR LF (two paged pieces).
void ShowAdSummary(std::int32_t adNumber);

// The summary's first piece, for tests and the listing.
std::string AdSummaryPrefix(std::int32_t adNumber);

// A number right-aligned in width columns with fill in front, shown whole
// when it is wider: the fixed columns of the summary and the caller list.
std::string NumberColumn(std::int32_t value, int width, char fill);

}  // namespace ads
