// Menu D: the ads, from a start number the caller picks to the last one,
// written into the node's extract file (ExtractFileName, ads<node>.txt in the
// current directory), offered for compression, sent through DSZ and deleted.
//
// The extract file: CR LF lines, no header record, no end marker, bytes as
// stored (the banner's code page 437 box included):
//   the plain welcome box (10 lines), two empty lines, then one block per
//   extracted ad in ascending number (WriteAdAsText). Live ads for every
//   caller; the sysop's extract also holds the deleted ones, marked.
// Afterwards the file that was sent is deleted: after a compressed download
// the text extract stays until the next download overwrites it, after an
// uncompressed one nothing remains. A download that ends at the start prompt
// (Q or a bad number) leaves the extract with the header only.
#pragma once

#include <cstdint>

#include "platform/dos/file_runtime.h"

namespace download {

// Menu choice D.
void DownloadAds();

// Appends the block of CurrentAd and AdText as ad number adNumber:
//   empty; 79 hyphens; "<  RECORD #n  >       Entered on M/D/YYYY";
//   "*** This record is DELETED ***" or empty; the title; "Submitted by: "
//   author, four blanks, "Category:   " the category's name; empty;
//   "Keywords:     " keywords, filled to 75; empty; ".  " and each text line
//   that is not empty; empty; "For more information contact: "; three blanks
//   and each contact line that is not empty; empty.
void WriteAdAsText(platform::TextFile& file, std::int32_t adNumber);

}  // namespace download
