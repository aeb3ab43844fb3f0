// The door's share of the board against the checker's maintenance. Every
// running door holds KIOSKA.RUN shared for its whole run; a compaction
// (kiocheck --compact) takes it exclusively, because a door keeps ad numbers
// and text positions in memory for the whole call and a compaction moves
// them. A compaction that did not finish leaves its marker KIOSKA.CMP; until
// kiocheck completes it, no door opens the board.
#pragma once

namespace ads {

inline constexpr char RunLockFileName[] = "KIOSKA.RUN";
inline constexpr char CompactionMarkerName[] = "KIOSKA.CMP";

// How long a starting door waits for a compaction to end.
inline constexpr int MaintenanceWaitMs = 60000;
// The message a caller gets when the door cannot open the board.
inline constexpr char MaintenanceMessage[] = "The ads are being maintained - please try again later.";
// The door's exit code then.
inline constexpr int MaintenanceExitCode = 1;

enum class BoardEntry {
  Open,                  // the lock is held for the rest of the run
  BeingMaintained,       // a compaction held the lock for all of waitMs
  CompactionUnfinished,  // KIOSKA.CMP is there: the board is half compacted
  LockFailed,            // KIOSKA.RUN could not be opened or created
};

// Takes KIOSKA.RUN shared (in the current directory), waiting up to waitMs
// while a compaction holds it, then looks for the marker. Anything but Open
// leaves no lock held.
BoardEntry EnterBoard(int waitMs);

}  // namespace ads
