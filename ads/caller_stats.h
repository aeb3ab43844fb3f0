// Caller statistics (KIOSKA.USR: one CallerStats record per caller, in order
// of first visit) and the posting permission (KIOSKA.ADD: one caller name per
// line).
//
// Invariants
//   - A caller's record is found by an exact comparison of its name with the
//     caller's name (letter case counts); new callers are appended.
//   - lastVisit and timesAccessed change once per call, at LoadCallerStats;
//     lastRead changes only through SaveCallerStats.
//   - KIOSKA.USR is opened in compatibility mode for each operation and
//     closed before it returns. A missing file is created at start-up with
//     create-if-missing (a node starting at the same moment never empties
//     the other's new file); an existing file that cannot be opened is never
//     re-created: that failure, and every other I/O failure on it, ends the
//     door with the run-time error.
//   - A partial last record is not a record; a damaged name length is
//     clamped by ShortString.
#pragma once

#include <cstdint>
#include <string_view>

#include "ads/records.h"

namespace ads {

inline constexpr char CallerFileName[] = "KIOSKA.USR";
inline constexpr char PostingFileName[] = "KIOSKA.ADD";

// This call's caller as stored at start-up (SaveCallerStats reloads it).
extern CallerStats CurrentCaller;

// True when KIOSKA.ADD is missing or unreadable, or names the caller (first
// 30 characters of a line, trimmed, without regard to letter case).
extern bool MayPost;

// Sets MayPost from KIOSKA.ADD and the door information's user name.
void LoadPostingList();

struct VisitResult {
  bool firstVisit = false;
  common::PackedDateTime previousVisit;  // the record's lastVisit before this call; 0 on a first visit
  std::int32_t visitCount = 0;           // timesAccessed after this call was counted
};

// Finds or creates the caller's record (name cut to 30 characters), stamps
// lastVisit now, counts the visit and writes the record back; CurrentCaller
// holds it afterwards.
VisitResult LoadCallerStats(std::string_view name);

// Stamps the caller's lastRead now. A record that is not found sends BS and
// "An error has occurred updating last time on", waits 10 s and returns with
// the file unchanged.
void SaveCallerStats();

// Menu L: every caller record, numbered, paged.
void ListCallers();

// One line of the caller list for record n (1-based), CR LF included.
std::string CallerListLine(std::int32_t n, const CallerStats& caller);

}  // namespace ads
