// The sysop's check of a board: KIOSKA.PTR, KIOSKA.DAT, KIOSKA.USR and
// KIOSKA.PRO read as they are and every problem named with its record, plus
// a summary; the report as plain lines or as JSON, and the live ads as JSON.
//
// Problem classes (each a Problem with the file and the record, from 1):
//   a partial last record of KIOSKA.PTR, KIOSKA.DAT or KIOSKA.USR;
//   an ad whose text lines lie outside KIOSKA.DAT; a line count outside
//   0..50; a category outside 1..9, or one KIOSKA.PRO gives no name; a
//   deleted flag other than 0 and 1; a text whose length byte is above its
//   field; a text line that two ads use; a caller listed twice; KIOSKA.DAT
//   missing beside KIOSKA.PTR; a caller log line that is not whole (only
//   with a log named).
// The checker reads only: it changes nothing (the compaction and its
// recovery are checker/compact.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ads/records.h"

namespace checker {

// The board's data files as records; partial tails kept apart.
struct Board {
  std::vector<ads::AdHeader> headers;
  std::vector<ads::AdTextLine> lines;
  std::vector<ads::CallerStats> callers;
  std::size_t pointerTail = 0;  // bytes after the last whole record
  std::size_t textTail = 0;
  std::size_t callerTail = 0;
  bool haveText = false;
  bool haveCallers = false;
};

// Reads the board in the current directory. 0, or the DOS code of the first
// file that could not be read (KIOSKA.PTR missing is 2; KIOSKA.DAT and
// KIOSKA.USR may be missing). The category table is loaded from KIOSKA.PRO.
int LoadBoard(Board& board, std::string& failedFile);

struct Problem {
  std::string file;
  std::int64_t record = 0;  // from 1; 0 for the file as a whole
  std::string what;
};

struct Report {
  std::vector<Problem> problems;
  std::int64_t ads = 0;
  std::int64_t deleted = 0;
  std::int64_t callers = 0;
  std::int64_t textLines = 0;
  std::int64_t unusedLines = 0;    // lines no ad uses
  std::int64_t deletedLines = 0;   // lines only deleted ads use
  std::vector<std::string> notes;  // what a recovery did, and the like
};

// Every problem of the board and the summary.
Report CheckBoard(const Board& board);

// Every problem of a caller log (a line without its CR LF or not behind the
// log's eight blanks), added to the report.
void CheckLog(const std::string& logName, const std::string& bytes, Report& report);

// The ad's text span made safe (ads::ClampAdText against the board).
ads::AdTextSpan TextSpan(const Board& board, const ads::AdHeader& header);

std::string ReportText(const Report& report);
std::string ReportJson(const Report& report);

// The live ads, in ad number order, as JSON in UTF-8 (texts translated from
// code page 437), with their category (clamped, as the door shows it) and
// its name, and their text lines as stored (lines outside KIOSKA.DAT as
// empty ones).
std::string ExportJson(const Board& board);

}  // namespace checker
