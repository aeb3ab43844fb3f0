// The small ad database of the download tests (built with the ad tests'
// Database) and the extract blocks its ads must give, written out by hand
// from the extract layout:
//   ad 1  live, lines A, (empty), B; contacts 1 and 3 only; category 5
//   ad 2  deleted; one line
//   ad 3  live, every contact, no keywords, a line of one blank
#pragma once

#include <string>

namespace download_test {

void WriteSmallDatabase(const std::string& dir);

// The extract's header: the plain welcome box and two empty lines.
std::string ExpectedHeader();
// The block of ad n (1..3).
std::string ExpectedBlock(int n);

// KIOS.DAT with the two lines (CR LF after each).
void WriteCompressorFile(const std::string& dir, const std::string& line1, const std::string& line2);

}  // namespace download_test
