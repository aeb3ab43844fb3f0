// Compaction: KIOSKA.DAT rewritten with only the lines the kept ads use and
// KIOSKA.PTR with their new positions; with PurgeDeleted the deleted ads go
// too, and the ads after them get new numbers.
//
// The journal, since two files cannot be replaced in one step:
//   1. KIOSKA.PTR.new and KIOSKA.DAT.new written and committed;
//   2. the marker KIOSKA.CMP written and committed (from here on the new
//      board is the board);
//   3. for each file: its previous .bak removed, the file renamed to .bak,
//      the .new renamed into place; the directory committed;
//   4. the marker removed.
// A crash before 2 leaves the old board and stray .new files, which recovery
// removes; a crash after 2 leaves the marker, and recovery does step 3 for
// whatever is still to do, then 4. Either way the board is the old one or
// the new one, never a mix; a door refuses to start while the marker is
// there (ads/board_lock.h).
//
// Every function here needs KIOSKA.RUN held exclusively by the caller, so
// that no door and no other compaction runs meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "checker/board_check.h"

namespace checker {

enum class CompactMode { KeepDeleted, PurgeDeleted };

// The compacted files' bytes. Kept ads keep every stored byte of their
// header but firstLine and lineCount; their text is the span the door shows
// (ads::ClampAdText): the stored lines copied, lines that lay outside
// KIOSKA.DAT written as empty lines, so every ad reads as it did. With
// KeepDeleted the deleted ads keep their text, so un-deleting still works.
struct Compacted {
  std::string pointer;
  std::string text;
  std::int64_t ads = 0;
  std::int64_t lines = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> renumbered;  // old ad number, new ad number
};
Compacted BuildCompacted(const Board& board, CompactMode mode);

// True when a compaction left its marker or a new file behind.
bool CompactionLeftovers();

// Completes (marker there) or undoes (no marker: the .new files removed) an
// interrupted compaction; notes say what was done. 0, or the DOS code of the
// step that failed (failed names it).
int RecoverCompaction(std::vector<std::string>& notes, std::string& failed);

// Runs the journal above for the board. 0, or the DOS code of the step that
// failed (failed names it); a failure before the marker leaves the old board.
int Compact(const Compacted& compacted, std::string& failed);

}  // namespace checker
