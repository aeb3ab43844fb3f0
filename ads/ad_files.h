// The ad database: KIOSKA.PTR (one AdHeader per ad) and KIOSKA.DAT (one
// AdTextLine per text line), the one working copy of an ad (CurrentAd,
// AdText), the category table, and the start-up steps that count the ads,
// find where a returning caller stopped reading and create the database.
//
// Sections
//   1. The working copy and the tables fixed at start-up
//   2. AdFiles: both files held open for one operation
//   3. Start-up operations
//
// Invariants
//   - Ad number n (1-based, as callers see it) is record n - 1 of KIOSKA.PTR.
//   - Both files only grow: nothing is removed, a text line once written is
//     never changed, deletion is a flag, an edited text is appended anew.
//   - An operation opens the files, uses them and closes them before it
//     returns; nothing stays open between menu choices. Files are opened in
//     compatibility mode (several nodes hold them at once) without locks,
//     except that appends hold the append lock of the file they grow.
//   - Every file operation here is checked: a failure ends the door with the
//     run-time error (the I/O error number as exit code, a short report on the
//     local screen). A missing KIOSKA.PTR is the one failure handled: counts
//     give 0 and OpenAdDatabase creates the database.
//   - A damaged record never crashes the door: a partial last record is not a
//     record, and categories, line counts and text positions are clamped
//     (ads/records.h) wherever they index, count or position anything.
//   - Text lines are at most MaxTextLine (75) characters in AdText; stored
//     texts are cut to their field widths when a record is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ads/record_reader.h"
#include "ads/records.h"
#include "common/text.h"
#include "platform/dos/file_runtime.h"

namespace ads {

// ---------------------------------------------------------------- 1. Working copy, tables

inline constexpr char PointerFileName[] = "KIOSKA.PTR";
inline constexpr char TextFileName[] = "KIOSKA.DAT";
inline constexpr char CategoryFileName[] = "KIOSKA.PRO";
inline constexpr std::size_t MaxTextLine = 75;  // characters in one ad text line
inline constexpr std::size_t MaxCategoryName = 20;
inline constexpr std::uint8_t SeedCategory = 5;

// The one in-memory ad header. Every operation that reads an ad reads it
// here; posting, editing, deleting and un-deleting change it and write it
// back. Never cleared between operations.
extern AdHeader CurrentAd;

// The ad's text: lines 1..MaxAdLines; slot 0 is the staging slot of a line
// being read or written. Lines past CurrentAd's lineCount keep what an
// earlier ad left; every reader limits itself to 1..lineCount (clamped).
extern std::array<std::string, MaxAdLines + 1> AdText;

// Category names 1..9 (entry 0 unused); an empty name is a category that
// does not exist. Defaults until LoadCategories replaces them from KIOSKA.PRO.
extern std::array<std::string, LastCategory + 1> CategoryTable;

// The download extract's name: "ads" + node number + ".txt" after
// LoadCategories; "KIOSKAS.TXT" before.
extern std::string ExtractFileName;

// The last ad (in file order) entered before the caller's lastRead stamp; 1
// when none. Set once by CountCallerAds, read by the scans and the extract.
extern std::int32_t LastReadAdNumber;

// The category's name; a damaged number outside 1..9 is clamped to 1..9.
const std::string& CategoryName(std::uint8_t category);

// The default names, for tests and for a reset.
void ResetCategories();

// ---------------------------------------------------------------- 2. AdFiles
//
// KIOSKA.PTR, and KIOSKA.DAT unless only the pointer file is asked for, held
// open for one operation. Construction opens them (checked, open mode
// Normal); the destructor closes whatever is still open without checks (so a
// Halt unwinding closes them); Close closes them checked.
//
// Reading is buffered: consecutive records come from one host read of a block,
// so walking the whole file costs a few system calls per block, not per
// record. The record count is taken again only when a position passes the
// last count known (the files only grow). Headers may be rewritten in place
// by other nodes, so every operation that has let the caller wait (a prompt,
// a key) calls Refresh() before it reads on: the next header then shows the
// file as it is at that moment. Text lines never change once written, so
// their buffer never goes stale. Writes made through this object drop the
// buffers themselves.
class AdFiles {
 public:
  enum class Which { PointerOnly, Both };

  explicit AdFiles(Which which = Which::Both);
  ~AdFiles();
  AdFiles(const AdFiles&) = delete;
  AdFiles& operator=(const AdFiles&) = delete;

  // The number of ads in KIOSKA.PTR, taken from the file now (whole records
  // only; at most INT32_MAX).
  std::int32_t CountNow();

  // True when ad n exists: 1 <= n <= the record count. The count is taken
  // again only when n lies past the last count known.
  bool Exists(std::int32_t adNumber);

  // Forgets the buffered headers (and the counts known), so the next read
  // and the next Exists see the files as they are now.
  void Refresh();

  // Reads ad n (which must exist) into CurrentAd.
  void ReadAd(std::int32_t adNumber);

  // Ad n's stored header (n must exist), in place: valid until the next read
  // of a header through this object. nullptr only when the read failed with
  // checks off.
  const std::uint8_t* HeaderBytes(std::int32_t adNumber);

  // True when one of the text lines the stored header gives (as ReadAdText
  // takes them) contains the search, searched in place in the read-ahead
  // blocks: nothing is decoded or copied. Needs KIOSKA.DAT open.
  bool TextContains(const std::uint8_t* header, const common::UpperSearch& search);

  // Fills AdText lines 1..lineCount (clamped to 0..MaxAdLines) from
  // CurrentAd's firstLine on. Lines that lie outside KIOSKA.DAT (a damaged
  // firstLine or lineCount) become empty. Lines past lineCount are left as
  // they were. Needs KIOSKA.DAT open (Which::Both).
  void ReadAdText();

  // Writes CurrentAd as ad n in place (n may be one past the last ad only
  // through AppendNewAd).
  void WriteAd(std::int32_t adNumber);

  // Writes only CurrentAd's deleted byte into ad n, so that an edit another
  // node stored meanwhile is not undone by a stale copy of the rest.
  void WriteDeletedFlag(std::int32_t adNumber);

  // Stores an edited ad n: AdText lines 1..lineCount appended to KIOSKA.DAT
  // (firstLine := its record count before them), then CurrentAd written in
  // place. The text goes first, so a crash never leaves a header pointing
  // past the end of KIOSKA.DAT; the old lines stay, unreferenced.
  void AppendAdText(std::int32_t adNumber);

  // Stores a new ad: its text lines appended (firstLine set as above), then
  // CurrentAd appended to KIOSKA.PTR. Each append holds its file's append
  // lock. Returns the new ad's number.
  std::int32_t AppendNewAd();

  // Stores CurrentAd (its text from AdText) as ad 1 when KIOSKA.PTR holds no
  // ad at all; false, and nothing written, when it holds one. The pointer
  // file's append lock is held from the look at its size to the header's
  // write, so two nodes never both store a first ad.
  bool AppendFirstAd();
  // Closes both files, checked.
  void Close();

 private:
  std::int32_t AppendLines();
  platform::RecordFile pointer_;
  platform::RecordFile text_;
  RecordReader headers_;
  RecordReader lines_;
};

// ---------------------------------------------------------------- 3. Start-up operations

// Fills CategoryTable from KIOSKA.PRO (line n, first 20 characters, trimmed,
// replaces entry n; fewer lines keep the defaults; a missing or unreadable
// file keeps them all) and sets ExtractFileName from the node number.
void LoadCategories();

// The number of records in KIOSKA.PTR; 0 when it cannot be opened. Opens and
// closes the file itself (another AdFiles may be open meanwhile).
std::int32_t CountAds();

// The number of ads whose author equals the caller's name exactly (deleted
// ones too), and LastReadAdNumber from CurrentCaller's lastRead (compared as
// signed packed stamps; the last ad in file order that passes wins). No
// KIOSKA.PTR: 0 and LastReadAdNumber 1. Runs after LoadCallerStats.
std::int32_t CountCallerAds();

// Makes sure the database exists and ad 1 is in the seed category:
//   - KIOSKA.PTR missing: created (create-if-missing, so a node starting at
//     the same moment never truncates the other's new file) with the seed ad,
//     and KIOSKA.DAT with its eight lines. A KIOSKA.DAT that exists without
//     KIOSKA.PTR is left as it is and the door stops with code 80 ("File
//     already exists"), as a failed checked operation does.
//   - ad 1 not in category 5: set to 5, written back, "Updated category..."
//     sent to the caller. Nothing else of the record changes.
// An existing KIOSKA.PTR that cannot be opened stops the door; it is never
// re-created.
void OpenAdDatabase();

// The seed ad's header (entered and changed = stamp) and its eight lines.
AdHeader SeedAdHeader(common::PackedDateTime stamp);
const std::array<std::string, 8>& SeedAdLines();

}  // namespace ads
