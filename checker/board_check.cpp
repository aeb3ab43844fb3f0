/*
 * Turns a board's data files into decoded records, judges them, and renders the outcome as plain
 * lines or JSON. LoadBoard comes first: it fills the Board and also loads the category table,
 * shared state that CheckBoard and ExportJson read later without being handed it. CheckBoard
 * builds a Report from the Board, CheckLog appends to an existing one, and the two report writers
 * print whatever has been gathered by then. Faults in the data become Problem entries and do not
 * stop the run, so one bad record does not hide the next.
 */
#include "checker/board_check.h"

#include <cstdio>
#include <unordered_map>

#include "ads/ad_files.h"
#include "ads/caller_stats.h"
#include "checker/board_files.h"
#include "checker/json_text.h"
#include "common/text.h"

namespace checker {
namespace {

using ads::layout::AdHeaderSize;
using ads::layout::AdTextLineSize;
using ads::layout::CallerStatsSize;

// Cuts bytes into records of Size with Decode, fixed at compile time, and puts the count of
// leftover bytes in tail. With Size 100 and 250 bytes, records start at 0 and 100 and tail is 50.
template <typename Record, std::size_t Size, Record (*Decode)(std::span<const std::uint8_t, Size>)>
std::vector<Record> Records(const std::string& bytes, std::size_t& tail) {
  std::vector<Record> out;
  out.reserve(bytes.size() / Size);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The bound tests the end of the record, not its start, so the span stays inside bytes; an empty
  // file gives no records and tail 0.
  for (std::size_t at = 0; at + Size <= bytes.size(); at += Size) {
    out.push_back(Decode(std::span<const std::uint8_t, Size>(data + at, Size)));
  }
  tail = bytes.size() % Size;
  return out;
}

std::string Num(std::int64_t n) { return std::to_string(n); }

// Byte 0 of a text is its length, so a damaged record can claim more characters than its field
// holds. A template, because each field width is a type with its own Capacity.
template <typename Text>
void CheckLength(const Text& text, const char* field, const std::string& file, std::int64_t record,
                 std::vector<Problem>& problems) {
  if (text.bytes[0] > Text::Capacity) {
    problems.push_back({file, record,
                        std::string(field) + " length byte " + Num(text.bytes[0]) + " above its " +
                            Num(Text::Capacity) + " characters"});
  }
}

// The partial record is reported under the number after the whole ones: 12 whole records and 5
// bytes more give record 13.
void PartialRecord(const std::string& file, std::size_t records, std::size_t tail, std::size_t size,
                   std::vector<Problem>& problems) {
  if (tail == 0) return;
  problems.push_back({file, static_cast<std::int64_t>(records) + 1,
                      "partial last record: " + Num(static_cast<std::int64_t>(tail)) + " bytes of " +
                          Num(static_cast<std::int64_t>(size))});
}

// ---- JSON

std::string Stamp(common::PackedDateTime stamp) {
  const common::DateTimeParts p = stamp.Unpack();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return text;
}

}  // namespace

// On failure the board may be partly filled, so it is usable only after a return of 0. One buffer
// serves all the reads in turn.
int LoadBoard(Board& board, std::string& failedFile) {
  std::string bytes;
  if (const int code = ReadWholeFile(ads::PointerFileName, bytes); code != 0) {
    failedFile = ads::PointerFileName;
    return code;
  }
  board.headers = Records<ads::AdHeader, AdHeaderSize, ads::DecodeAdHeader>(bytes, board.pointerTail);
  const int text = ReadWholeFile(ads::TextFileName, bytes);
  // Code 2, a missing file, is let through here but not for the headers: the board then simply has
  // no text lines.
  if (text != 0 && text != 2) {
    failedFile = ads::TextFileName;
    return text;
  }
  board.haveText = text == 0;
  // A failed open leaves bytes as it was, so without this the contents of the pointer file would
  // be decoded as text lines.
  if (text != 0) bytes.clear();
  board.lines = Records<ads::AdTextLine, AdTextLineSize, ads::DecodeAdTextLine>(bytes, board.textTail);
  const int callers = ReadWholeFile(ads::CallerFileName, bytes);
  if (callers != 0 && callers != 2) {
    failedFile = ads::CallerFileName;
    return callers;
  }
  board.haveCallers = callers == 0;
  if (callers != 0) bytes.clear();
  board.callers = Records<ads::CallerStats, CallerStatsSize, ads::DecodeCallerStats>(bytes, board.callerTail);
  ads::ResetCategories();
  ads::LoadCategories();
  return 0;
}

// The limit is the number of whole text records, so a partial tail does not count as stored.
// Callers index board.lines only for the first storedLines of the span; lineCount may be larger,
// and the rest stand for empty lines.
ads::AdTextSpan TextSpan(const Board& board, const ads::AdHeader& header) {
  return ads::ClampAdText(header, static_cast<std::int64_t>(board.lines.size()));
}

// Goes through file-level faults, then the ads, then the text lines, then the callers. The text
// lines must follow the ads, since a line is known to be unused only when every ad has marked its
// span.
Report CheckBoard(const Board& board) {
  Report r;
  std::vector<Problem>& problems = r.problems;
  const std::string ptr = ads::PointerFileName;
  const std::string dat = ads::TextFileName;
  const std::string usr = ads::CallerFileName;
  PartialRecord(ptr, board.headers.size(), board.pointerTail, AdHeaderSize, problems);
  PartialRecord(dat, board.lines.size(), board.textTail, AdTextLineSize, problems);
  PartialRecord(usr, board.callers.size(), board.callerTail, CallerStatsSize, problems);
  // Without ads no text is needed, so an absent text file beside an empty pointer file is no
  // problem.
  if (!board.haveText && !board.headers.empty()) problems.push_back({dat, 0, "missing beside " + ptr});

  const auto lineCount = static_cast<std::int64_t>(board.lines.size());
  // Which ad (number) first uses each line, and whether a live ad uses it.
  std::vector<std::int64_t> usedBy(board.lines.size(), 0);
  std::vector<bool> usedLive(board.lines.size(), false);
  for (std::size_t i = 0; i < board.headers.size(); ++i) {
    const ads::AdHeader& h = board.headers[i];
    // Ad numbers start at 1, which leaves 0 in usedBy free to mean that no ad has claimed the
    // line.
    const auto n = static_cast<std::int64_t>(i) + 1;
    ++r.ads;
    if (h.deleted != 0) ++r.deleted;
    if (h.deleted > 1) problems.push_back({ptr, n, "deleted flag " + Num(h.deleted) + " (not 0 or 1)"});
    // The range test also guards the table: CategoryTable is indexed only when the number has
    // passed it.
    if (h.category < ads::FirstCategory || h.category > ads::LastCategory) {
      problems.push_back({ptr, n, "category " + Num(h.category) + " outside 1..9"});
    } else if (ads::CategoryTable[h.category].empty()) {
      problems.push_back({ptr, n, "category " + Num(h.category) + " has no name in " + ads::CategoryFileName});
    }
    if (h.lineCount < 0 || h.lineCount > ads::MaxAdLines) {
      problems.push_back({ptr, n, "line count " + Num(h.lineCount) + " outside 0..50"});
    }
    const ads::AdTextSpan span = TextSpan(board, h);
    // The last line is computed in 64 bits, so a firstLine near the 32-bit limit does not
    // overflow. With firstLine 98, a span of 5 and 100 lines in the file, the message names
    // 98..102 and 0..99.
    if (span.storedLines < span.lineCount) {
      problems.push_back(
          {ptr, n,
           "text lines " + Num(h.firstLine) + ".." + Num(std::int64_t{h.firstLine} + span.lineCount - 1) +
               " reach outside " + dat +
               (lineCount == 0 ? std::string(" (no lines)") : " (lines 0.." + Num(lineCount - 1) + ")")});
    }
    CheckLength(h.author, "author", ptr, n, problems);
    CheckLength(h.title, "title", ptr, n, problems);
    for (const auto& c : h.contact) CheckLength(c, "contact", ptr, n, problems);
    CheckLength(h.keywords, "keywords", ptr, n, problems);
    // Shared lines give one problem per ad, naming the first such line and the ad that claimed it.
    // A line keeps its first user: if ads 1, 2 and 3 use the same line, 2 and 3 both name ad 1.
    std::int64_t shared = 0;
    std::int64_t firstShared = -1;
    std::int64_t other = 0;
    for (std::int32_t j = 0; j < span.storedLines; ++j) {
      const auto line = static_cast<std::size_t>(span.firstLine + j);
      if (usedBy[line] != 0) {
        if (shared++ == 0) {
          firstShared = static_cast<std::int64_t>(line);
          other = usedBy[line];
        }
      } else {
        usedBy[line] = n;
      }
      // Set whoever claimed the line first: one that a deleted ad shares with a later live ad must
      // not count as a line of deleted ads only.
      if (h.deleted == 0) usedLive[line] = true;
    }
    if (shared > 0) {
      problems.push_back(
          {ptr, n, Num(shared) + " text line(s) from " + Num(firstShared) + " on also used by ad " + Num(other)});
    }
  }
  // Checked here once per line; in the ad loop a shared line would be reported repeatedly and an
  // unused one not at all. Records count from 1, while the ad problems number text lines from 0.
  for (std::size_t k = 0; k < board.lines.size(); ++k) {
    CheckLength(board.lines[k].text, "text", dat, static_cast<std::int64_t>(k) + 1, problems);
    if (usedBy[k] == 0) {
      ++r.unusedLines;
    } else if (!usedLive[k]) {
      ++r.deletedLines;
    }
  }
  r.textLines = lineCount;

  std::unordered_map<std::string, std::int64_t> seen;
  for (std::size_t k = 0; k < board.callers.size(); ++k) {
    const auto n = static_cast<std::int64_t>(k) + 1;
    CheckLength(board.callers[k].name, "name", usr, n, problems);
    // emplace keeps an existing entry, so a name in records 2, 5 and 9 gives problems for 5 and 9,
    // both pointing to 2.
    const auto [at, fresh] = seen.emplace(board.callers[k].name.Value(), n);
    if (!fresh) {
      problems.push_back(
          {usr, n,
           "caller \"" + board.callers[k].name.Value() + "\" listed twice (also record " + Num(at->second) + ")"});
    }
  }
  r.callers = static_cast<std::int64_t>(board.callers.size());
  return r;
}

// Splits at CR LF and reports at most one problem per line. An empty log has none, and nothing is
// counted after a final CR LF.
void CheckLog(const std::string& logName, const std::string& bytes, Report& report) {
  std::int64_t line = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ++line;
    const std::size_t end = bytes.find("\r\n", at);
    const std::string_view text =
        std::string_view(bytes).substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) {
      report.problems.push_back({logName, line, "last line not ended by CR LF"});
    } else if (text.find_first_of("\r\n") != std::string_view::npos) {
      report.problems.push_back({logName, line, "a line end inside the line"});
    } else if (text.substr(0, 8) != std::string(8, ' ') || text.size() == 8) {
      // Shorter and empty lines fail the prefix test too, since substr then returns fewer than
      // eight characters.
      report.problems.push_back({logName, line, "not a whole log line (no eight blanks and text)"});
    }
    // Must come before the step below: npos + 2 wraps round to 1, and the walk would start over
    // near the front.
    if (end == std::string::npos) break;
    at = end + 2;
  }
}

std::string ReportText(const Report& r) {
  std::string out;
  for (const std::string& note : r.notes) out += note + "\n";
  for (const Problem& p : r.problems) {
    out += p.file;
    if (p.record > 0) out += (p.file == ads::PointerFileName ? " ad " : " record ") + Num(p.record);
    out += ": " + p.what + "\n";
  }
  out += Num(r.ads) + " ads (" + Num(r.deleted) + " deleted), " + Num(r.callers) + " callers, " + Num(r.textLines) +
         " text lines\n";
  out += Num(r.unusedLines * static_cast<std::int64_t>(AdTextLineSize)) + " bytes in text lines no ad uses (" +
         Num(r.unusedLines) + " lines), " + Num(r.deletedLines * static_cast<std::int64_t>(AdTextLineSize)) +
         " bytes in lines of deleted ads only\n";
  // Only problems decide the verdict; notes and unused lines leave a board sound.
  out += r.problems.empty() ? std::string("The board is sound.\n")
                            : Num(static_cast<std::int64_t>(r.problems.size())) + " problem(s) found.\n";
  return out;
}

std::string ReportJson(const Report& r) {
  std::string out = "{\"sound\":";
  out += r.problems.empty() ? "true" : "false";
  out += ",\"problems\":[";
  for (std::size_t i = 0; i < r.problems.size(); ++i) {
    const Problem& p = r.problems[i];
    if (i > 0) out += ',';
    // A log's name can be any host bytes, so this call may add a second member, file_hex, beside
    // file.
    out += "{" + JsonHostNameMembers("file", p.file) + ",\"record\":" + Num(p.record) +
           ",\"problem\":" + JsonHostText(p.what) + "}";
  }
  out += "],\"notes\":[";
  for (std::size_t i = 0; i < r.notes.size(); ++i) out += (i > 0 ? "," : "") + JsonHostText(r.notes[i]);
  out += "],\"ads\":" + Num(r.ads) + ",\"deleted\":" + Num(r.deleted) + ",\"callers\":" + Num(r.callers) +
         ",\"text_lines\":" + Num(r.textLines) +
         ",\"unused_text_bytes\":" + Num(r.unusedLines * static_cast<std::int64_t>(AdTextLineSize)) +
         ",\"deleted_text_bytes\":" + Num(r.deletedLines * static_cast<std::int64_t>(AdTextLineSize)) + "}\n";
  return out;
}

// The number is the ad's place in the pointer file, deleted ads included: with ad 2 deleted, the
// export holds 1 and 3.
std::string ExportJson(const Board& board) {
  std::string out = "{\"ads\":[";
  bool first = true;
  for (std::size_t i = 0; i < board.headers.size(); ++i) {
    const ads::AdHeader& h = board.headers[i];
    if (h.deleted != 0) continue;
    // The index cannot decide the comma: when ad 1 is deleted, ad 2 is the first one written.
    if (!first) out += ',';
    first = false;
    out += "\n{\"number\":" + Num(static_cast<std::int64_t>(i) + 1);
    out += ",\"category\":" + Num(ads::ClampCategory(h.category));
    out += ",\"category_name\":" + JsonCp437(ads::CategoryName(h.category));
    out += ",\"title\":" + JsonCp437(h.title.Value());
    out += ",\"author\":" + JsonCp437(h.author.Value());
    out += ",\"entered\":\"" + Stamp(h.entered) + "\",\"changed\":\"" + Stamp(h.changed) + "\"";
    out += ",\"contacts\":[";
    for (std::size_t c = 0; c < h.contact.size(); ++c) out += (c > 0 ? "," : "") + JsonCp437(h.contact[c].Value());
    out += "],\"keywords\":" + JsonCp437(h.keywords.Value());
    out += ",\"text\":[";
    const ads::AdTextSpan span = TextSpan(board, h);
    // Runs to lineCount, not storedLines, so the array keeps the ad's full length; board.lines is
    // indexed only for the stored part.
    for (std::int32_t j = 0; j < span.lineCount; ++j) {
      if (j > 0) out += ',';
      out += JsonCp437(j < span.storedLines ? board.lines[static_cast<std::size_t>(span.firstLine + j)].text.Value()
                                            : std::string());
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace checker
