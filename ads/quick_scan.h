// The quick scan (menu 2): the search modes and start-number dialogue of the
// full scan (ads/scan.h), each matching ad listed as one summary line, the
// listing paged by the More prompt. It never stamps lastRead.
#pragma once

#include <string_view>

namespace ads {

void QuickScan();
void QuickScanFrom(char mode, std::string_view searchText);

}  // namespace ads
