#include "ads/ad_files.h"

#include <algorithm>
#include <limits>

#include "ads/caller_stats.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"
#include "terminal/caller_io.h"

namespace ads {

namespace {

constexpr std::array<const char*, LastCategory + 1> DefaultCategories{
    "", "For Sale", "Wanted to Buy", "Job Wanted", "Job Available", "BBS Advertisment", "Other", "", "", ""};

}  // namespace

AdHeader CurrentAd;
std::array<std::string, MaxAdLines + 1> AdText;
std::array<std::string, LastCategory + 1> CategoryTable = [] {
  std::array<std::string, LastCategory + 1> table;
  std::copy(DefaultCategories.begin(), DefaultCategories.end(), table.begin());
  return table;
}();
std::string ExtractFileName = "KIOSKAS.TXT";
std::int32_t LastReadAdNumber = 1;

namespace {

using platform::RecordFile;

// A node that finds KIOSKA.PTR made a moment ago by another node waits this
// long for that node to store the seed ad in it.
constexpr int SeedWaitMs = 10000;
constexpr int SeedPollMs = 50;

std::int32_t AsAdCount(std::int64_t records) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(records, std::numeric_limits<std::int32_t>::max()));
}

bool IsMissing(int code) { return code == platform::DosFileNotFound || code == platform::DosPathNotFound; }

// Opens file unchecked; the I/O result of the open (0: open).
int TryReset(RecordFile& file) {
  {
    platform::UncheckedIo unchecked;
    file.Reset();
  }
  return sys::TakeIoResult().code;
}

void WriteLine(RecordFile& file, const std::string& line) {
  AdText[0] = line.substr(0, MaxTextLine);
  AdTextLine record;
  record.text.Assign(AdText[0]);
  const AdTextLineBytes bytes = EncodeAdTextLine(record);
  file.Write(bytes.data());
}

void WriteHeader(RecordFile& file, const AdHeader& header) {
  const AdHeaderBytes bytes = EncodeAdHeader(header);
  file.Write(bytes.data());
}

// A KIOSKA.DAT without KIOSKA.PTR is a board whose files have not been
// converted: emptying it would lose every ad, so the door stops instead.
[[noreturn]] void StopOnOrphanText() {
  platform::LocalScreenLine(std::string(TextFileName) + " exists without " + PointerFileName + ": " +
                            sys::DosErrorText(platform::DosFileExists));
  platform::RunError(platform::DosFileExists);
}

// Another node is making the database: its seed header is waited for.
void AwaitOtherNodesSeed(RecordFile& pointer) {
  for (int waited = 0; waited < SeedWaitMs && pointer.FileSize() == 0; waited += SeedPollMs) {
    platform::Delay(SeedPollMs);
  }
  pointer.Close();
}

// Creates KIOSKA.PTR and KIOSKA.DAT with the seed ad. Both are made with
// create-if-missing: a node that loses the race for KIOSKA.PTR leaves both
// files to the winner and waits for the seed ad to appear.
void CreateDatabase() {
  RecordFile text(TextFileName, layout::AdTextLineSize);
  RecordFile pointer(PointerFileName, layout::AdHeaderSize);
  const int textOpen = TryReset(text);
  if (textOpen == 0) {
    text.Close();
    // The maker of a database makes KIOSKA.PTR before KIOSKA.DAT: a KIOSKA.PTR
    // there now means that another node made both since this one looked,
    // not a text without its pointers.
    if (TryReset(pointer) == 0) {
      AwaitOtherNodesSeed(pointer);
      return;
    }
    StopOnOrphanText();
  }
  if (!IsMissing(textOpen)) platform::RunError(textOpen);

  if (!pointer.CreateIfMissing()) {
    AwaitOtherNodesSeed(pointer);
    return;
  }
  if (!text.CreateIfMissing()) {
    // KIOSKA.DAT appeared after the look above; the empty KIOSKA.PTR made
    // here is taken back so that the board stays as it was.
    text.Close();
    pointer.Close();
    (void)platform::DosDelete(PointerFileName);
    StopOnOrphanText();
  }
  // Held until the seed header is written, so that a node that finds the
  // pointer file still empty after its wait stores no second seed.
  pointer.LockAppend();
  // The text first, so that no header ever points past the end of KIOSKA.DAT.
  for (const std::string& line : SeedAdLines()) WriteLine(text, line);
  text.Close();
  CurrentAd = SeedAdHeader(common::PackedNow());
  WriteHeader(pointer, CurrentAd);
  pointer.Close();
}

}  // namespace

void ResetCategories() { std::copy(DefaultCategories.begin(), DefaultCategories.end(), CategoryTable.begin()); }

const std::string& CategoryName(std::uint8_t category) { return CategoryTable[ClampCategory(category)]; }

// ---------------------------------------------------------------- AdFiles

AdFiles::AdFiles(Which which)
    : pointer_(PointerFileName, layout::AdHeaderSize),
      text_(TextFileName, layout::AdTextLineSize),
      headers_(pointer_),
      lines_(text_) {
  pointer_.Reset();
  if (which == Which::Both) text_.Reset();
}

AdFiles::~AdFiles() = default;

std::int32_t AdFiles::CountNow() { return AsAdCount(headers_.CountNow()); }

bool AdFiles::Exists(std::int32_t adNumber) { return adNumber >= 1 && headers_.Exists(adNumber - 1); }

void AdFiles::Refresh() { headers_.Forget(); }

void AdFiles::ReadAd(std::int32_t adNumber) {
  const std::uint8_t* bytes = HeaderBytes(adNumber);
  if (bytes != nullptr)
    CurrentAd = DecodeAdHeader(std::span<const std::uint8_t, layout::AdHeaderSize>(bytes, layout::AdHeaderSize));
}

const std::uint8_t* AdFiles::HeaderBytes(std::int32_t adNumber) { return headers_.Get(std::int64_t{adNumber} - 1); }

bool AdFiles::TextContains(const std::uint8_t* header, const common::UpperSearch& search) {
  const std::int32_t firstLine = StoredLong(header, layout::AdFirstLine);
  const std::int32_t lineCount = StoredLong(header, layout::AdLineCount);
  const std::int64_t end = std::int64_t{firstLine} + ClampLineCount(lineCount);
  const AdTextSpan span = ClampAdText(firstLine, lineCount, lines_.KnownCount(end));
  const std::size_t wanted = search.Size();
  // The lines past the stored ones read as empty: only an empty search is in them.
  if (wanted == 0) return span.lineCount > 0;
  if (wanted > MaxTextLine) return false;
  constexpr std::size_t Size = layout::AdTextLineSize;
  std::int64_t record = span.firstLine;
  for (std::int64_t left = span.storedLines; left > 0;) {
    std::int64_t run = 0;
    const std::uint8_t* bytes = lines_.GetRun(record, left, run);
    if (bytes == nullptr) return false;
    // One search over the run of records; a hit counts only inside one
    // line's text (after its length byte, within its clamped length).
    const auto* chars = reinterpret_cast<const char*>(bytes);
    const std::size_t n = static_cast<std::size_t>(run) * Size;
    for (std::size_t at = search.Find(chars, n); at != std::string_view::npos; at = search.Find(chars, n, at + 1)) {
      const std::size_t inLine = at % Size;
      const std::size_t length = std::min<std::size_t>(bytes[at - inLine], MaxTextLine);
      if (inLine >= 1 && inLine - 1 + wanted <= length) return true;
    }
    record += run;
    left -= run;
  }
  return false;
}

void AdFiles::ReadAdText() {
  const std::int64_t end = std::int64_t{CurrentAd.firstLine} + ClampLineCount(CurrentAd.lineCount);
  const AdTextSpan span = ClampAdText(CurrentAd, lines_.KnownCount(end));
  for (std::int32_t j = 1; j <= span.lineCount; ++j) {
    if (j > span.storedLines) {
      AdText[j].clear();
      continue;
    }
    const std::uint8_t* bytes = lines_.Get(std::int64_t{span.firstLine} + j - 1);
    if (bytes == nullptr) return;
    const AdTextLine line =
        DecodeAdTextLine(std::span<const std::uint8_t, layout::AdTextLineSize>(bytes, layout::AdTextLineSize));
    // Assigned in place: a text search loads every line of every ad.
    AdText[0].assign(reinterpret_cast<const char*>(line.text.bytes.data()) + 1, line.text.Length());
    AdText[j] = AdText[0];
  }
}

void AdFiles::WriteAd(std::int32_t adNumber) {
  headers_.Forget();
  pointer_.Seek(std::int64_t{adNumber} - 1);
  WriteHeader(pointer_, CurrentAd);
}

void AdFiles::WriteDeletedFlag(std::int32_t adNumber) {
  headers_.Forget();
  if (!platform::BeginIo()) return;
  if (!pointer_.IsOpen()) {
    platform::CompleteIo(platform::RunFileNotOpen);
    return;
  }
  std::int64_t at = 0;
  const std::int64_t offset = (std::int64_t{adNumber} - 1) * static_cast<std::int64_t>(layout::AdHeaderSize) +
                              static_cast<std::int64_t>(layout::AdDeleted.offset);
  int code = offset < 0 ? platform::DosSeekError : platform::DosSeek(pointer_.Handle(), offset, 0, at);
  std::size_t done = 0;
  if (code == 0) code = platform::DosWrite(pointer_.Handle(), &CurrentAd.deleted, 1, done);
  if (code == 0 && done != 1) code = platform::RunDiskWriteError;
  platform::CompleteIo(code);
}

std::int32_t AdFiles::AppendLines() {
  const std::int32_t count = ClampLineCount(CurrentAd.lineCount);
  text_.LockAppend();
  const std::int64_t end = text_.FileSize();
  {
    platform::WholeAppend whole(text_, end);
    text_.Seek(end);
    for (std::int32_t j = 1; j <= count; ++j) WriteLine(text_, AdText[j]);
    whole.Done();
  }
  text_.UnlockAppend();
  lines_.Forget();  // the writes moved the file's position
  return static_cast<std::int32_t>(std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max()));
}

void AdFiles::AppendAdText(std::int32_t adNumber) {
  CurrentAd.firstLine = AppendLines();
  WriteAd(adNumber);
}

std::int32_t AdFiles::AppendNewAd() {
  CurrentAd.firstLine = AppendLines();
  headers_.Forget();
  pointer_.LockAppend();
  const std::int64_t end = pointer_.FileSize();
  {
    platform::WholeAppend whole(pointer_, end);
    pointer_.Seek(end);
    WriteHeader(pointer_, CurrentAd);
    whole.Done();
  }
  pointer_.UnlockAppend();
  return AsAdCount(end + 1);
}

bool AdFiles::AppendFirstAd() {
  headers_.Forget();
  pointer_.LockAppend();
  if (pointer_.FileSize() != 0) {
    pointer_.UnlockAppend();
    return false;
  }
  // The pointer file's lock is taken before the text file's here, and no
  // one holds the text file's while waiting for the pointer file's.
  CurrentAd.firstLine = AppendLines();
  {
    platform::WholeAppend whole(pointer_, 0);
    pointer_.Seek(0);
    WriteHeader(pointer_, CurrentAd);
    whole.Done();
  }
  pointer_.UnlockAppend();
  return true;
}

void AdFiles::Close() {
  headers_.Forget();
  if (pointer_.IsOpen()) pointer_.Close();
  if (text_.IsOpen()) text_.Close();
}

// ---------------------------------------------------------------- Start-up operations

void LoadCategories() {
  platform::TextFile file(CategoryFileName);
  {
    platform::UncheckedIo unchecked;
    file.Reset();
    if (platform::IoResult() == 0) {
      for (std::uint8_t n = FirstCategory; n <= LastCategory; ++n) {
        if (file.Eof()) break;
        const std::string line = file.ReadLn(MaxCategoryName);
        if (platform::IoResult() != 0) break;
        CategoryTable[n] = line;
      }
      file.Close();
      (void)platform::IoResult();
    }
  }
  for (std::uint8_t n = FirstCategory; n <= LastCategory; ++n) {
    CategoryTable[n] = common::TrimChar(CategoryTable[n], 'B', ' ');
  }
  ExtractFileName = "ads" + common::NumberText(call::DoorInfo.nodeNumber) + ".txt";
}

std::int32_t CountAds() {
  RecordFile file(PointerFileName, layout::AdHeaderSize);
  if (TryReset(file) != 0) return 0;
  const std::int32_t count = AsAdCount(file.FileSize());
  file.Close();
  return count;
}

std::int32_t CountCallerAds() {
  LastReadAdNumber = 0;
  {
    RecordFile probe(PointerFileName, layout::AdHeaderSize);
    if (TryReset(probe) != 0) {
      LastReadAdNumber = 1;
      return 0;
    }
    probe.Close();
  }
  const std::string& name = call::DoorInfo.userName;
  const std::int32_t lastRead = CurrentCaller.lastRead.Signed();
  std::int32_t count = 0;
  std::int32_t last = 0;
  AdFiles files(AdFiles::Which::PointerOnly);
  // The two fields compared are read in place; only the last ad is decoded,
  // into CurrentAd, as a walk that decoded every one would leave it.
  for (std::int32_t n = 1; files.Exists(n); ++n) {
    const std::uint8_t* header = files.HeaderBytes(n);
    if (header == nullptr) break;
    last = n;
    if (StoredText(header, layout::AdAuthor) == name) ++count;
    if (StoredLong(header, layout::AdEntered) < lastRead) LastReadAdNumber = n;
    if (n == std::numeric_limits<std::int32_t>::max()) break;
  }
  if (last > 0) files.ReadAd(last);
  if (LastReadAdNumber == 0) LastReadAdNumber = 1;
  files.Close();
  return count;
}

void OpenAdDatabase() {
  {
    RecordFile pointer(PointerFileName, layout::AdHeaderSize);
    const int code = TryReset(pointer);
    if (IsMissing(code)) {
      CreateDatabase();
    } else if (code != 0) {
      // An existing KIOSKA.PTR that cannot be opened is never re-created.
      platform::RunError(code);
    }
  }
  AdFiles files;
  if (!files.Exists(1)) {
    // KIOSKA.PTR exists but holds no ad: its creator stopped before the seed
    // was stored, or the board was converted from empty files. Without the
    // seed, the first caller's ad would become ad 1, which is forced into
    // the seed's category and never offered for editing or deleting.
    const std::array<std::string, 8>& lines = SeedAdLines();
    std::copy(lines.begin(), lines.end(), AdText.begin() + 1);
    CurrentAd = SeedAdHeader(common::PackedNow());
    (void)files.AppendFirstAd();
    files.Refresh();
  }
  if (files.Exists(1)) {
    files.ReadAd(1);
    if (CurrentAd.category != SeedCategory) {
      CurrentAd.category = SeedCategory;
      files.WriteAd(1);
      terminal::SendText(call::PortNumber, "Updated category...\r\n");
    }
  }
  files.Close();
}

AdHeader SeedAdHeader(common::PackedDateTime stamp) {
  AdHeader seed;
  seed.deleted = 0;
  seed.author.Assign("Kioska Door");
  seed.entered = stamp;
  seed.changed = stamp;
  seed.reserved = 100;
  seed.category = SeedCategory;
  seed.title.Assign("KIOSKA - classified ads for your bulletin board");
  seed.contact[0].Assign("Ask the sysop of this board");
  seed.contact[1].Assign("or leave a note in the ads");
  seed.contact[2].Assign("");
  seed.contact[3].Assign("");
  seed.firstLine = 0;
  seed.lineCount = static_cast<std::int32_t>(SeedAdLines().size());
  seed.keywords.Assign("KIOSKA DOOR ADS CLASSIFIED BBS");
  return seed;
}

const std::array<std::string, 8>& SeedAdLines() {
  static const std::array<std::string, 8> lines{
      "Welcome to the KIOSKA classified ads door.",
      " ",
      "Callers of this board read, search and download want ads here: things",
      "for sale, things wanted, jobs offered and jobs wanted, and more.",
      "Post your own ad from the main menu; you may edit, delete and",
      "un-delete your ads whenever you call.",
      " ",
      "Happy trading!",
  };
  return lines;
}

}  // namespace ads
