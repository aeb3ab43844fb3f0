#include "converter/convert.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ads/record_reader.h"
#include "ads/records.h"
#include "converter/version_three.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "platform/dos/program_file.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"

namespace converter {
namespace {

constexpr std::string_view AdFile = "KIOSKA.DAT";
constexpr std::string_view CallerFile = "KIOSKA.USR";
constexpr std::string_view OldAdFile = "OKIOSKA.DAT";
constexpr std::string_view OldCallerFile = "OKIOSKA.USR";
constexpr std::string_view PointerFile = "KIOSKA.PTR";

constexpr std::uint8_t ReadOnlyMode = platform::AccessRead | platform::ShareCompatibility;

void Show(std::string_view text) { platform::LocalScreenWrite(text); }
void ShowLine(std::string_view text = {}) { platform::LocalScreenLine(text); }

// A DOS call's code becomes the pending I/O result, which ReportIoError then
// reports (and ends the program with 1); code 0 shows nothing and returns.
void ReportIfFailed(int code, std::string_view context) {
  {
    platform::UncheckedIo unchecked;
    platform::CompleteIo(code);
  }
  sys::ReportIoError(context);
}

void RefuseConvertedBoard() {
  platform::HostName pointers;
  if (platform::ResolveDosName(PointerFile, pointers) == 0 && pointers.exists) {
    ReportIfFailed(platform::DosFileExists, "KIOSKA.PTR exists - the files are already converted");
  }
}

bool Exists(std::string_view name) {
  platform::HostName host;
  return platform::ResolveDosName(name, host) == 0 && host.exists;
}

// Both renames are checked before either is made, so that a refusal changes
// nothing: a board left with OKIOSKA.DAT and no KIOSKA.DAT would get an empty
// database at its next call, and the converter would then refuse for good.
// A second rename that fails after all takes the first one back.
void RenameVersionThreeFiles() {
  const bool ads = Exists(AdFile);
  const bool callers = Exists(CallerFile);
  if (!ads && !callers) ShowLine("No version-3 files here (KIOSKA.DAT, KIOSKA.USR): there is nothing to convert");
  auto refusal = [](bool present, std::string_view newName) {
    return !present ? platform::DosFileNotFound : Exists(newName) ? platform::DosAccessDenied : platform::DosOk;
  };
  ReportIfFailed(refusal(ads, OldAdFile), "Unable to rename KIOSKA.DAT");
  ReportIfFailed(refusal(callers, OldCallerFile), "Unable to rename KIOSKA.USR");
  ReportIfFailed(platform::DosRename(AdFile, OldAdFile), "Unable to rename KIOSKA.DAT");
  const int second = platform::DosRename(CallerFile, OldCallerFile);
  if (second != platform::DosOk) (void)platform::DosRename(OldAdFile, AdFile);
  ReportIfFailed(second, "Unable to rename KIOSKA.USR");
}

void OpenForReading(platform::RecordFile& file) {
  platform::SetFileMode(ReadOnlyMode);
  file.Reset();
  platform::SetFileMode(platform::NormalFileMode);
}

// The old records are read in large blocks and the new ones written in large
// blocks (ads/record_reader.h), one after another from the start of each file:
// a few host calls per block instead of a seek and a read or write per record.
// One pass over the whole board: blocks larger than the door's.
constexpr std::size_t BlockBytes = 256 * 1024;
template <std::size_t Size>
std::span<const std::uint8_t, Size> OldRecord(ads::RecordReader& reader, std::int64_t n) {
  const std::uint8_t* bytes = reader.Get(n);
  return std::span<const std::uint8_t, Size>(bytes, Size);
}

std::int64_t ConvertCallers(platform::RecordFile& from, platform::RecordFile& to) {
  ads::RecordReader reader(from, BlockBytes);
  ads::RecordWriter writer(to, BlockBytes);
  const std::int64_t count = from.FileSize();
  for (std::int64_t i = 0; i < count; ++i) {
    ConvertCallerRecord(
        OldRecord<layout::VersionThreeCallerSize>(reader, i),
        std::span<std::uint8_t, ads::layout::CallerStatsSize>(writer.Next(), ads::layout::CallerStatsSize));
  }
  writer.Flush();
  return count;
}

// KIOSKA.DAT is a file of 76-byte text lines; each ad's ten lines go to it
// as one block of ten records in one write, which takes a tenth of the host
// calls (the file's bytes are the same).
constexpr std::size_t TextBlockSize = VersionThreeAdLines * ads::layout::AdTextLineSize;

std::int64_t ConvertAds(platform::RecordFile& from, platform::RecordFile& headers, platform::RecordFile& textBlocks) {
  ads::RecordReader reader(from, BlockBytes);
  ads::RecordWriter headerWriter(headers, BlockBytes);
  ads::RecordWriter textWriter(textBlocks, BlockBytes);
  const std::int64_t count = from.FileSize();
  std::int32_t firstLine = 0;
  // Each record is converted from the old bytes straight into its writers' blocks.
  for (std::int64_t i = 0; i < count; ++i) {
    ConvertAdRecord(OldRecord<layout::VersionThreeAdSize>(reader, i), firstLine,
                    std::span<std::uint8_t, ads::layout::AdHeaderSize>(headerWriter.Next(), ads::layout::AdHeaderSize),
                    std::span<std::uint8_t, TextBlockSize>(textWriter.Next(), TextBlockSize));
    firstLine += static_cast<std::int32_t>(VersionThreeAdLines);
  }
  textWriter.Flush();
  headerWriter.Flush();
  return count;
}

// From the renames on, a conversion that stops (a failed read or write ends
// the program through its I/O report) is taken back: the new files go and
// the old ones get their names again, so the board is the version-3 board it
// was, and a second run converts it. Left alone, the new KIOSKA.PTR would
// make every later run refuse a board whose conversion never finished.
class TakenBackUnlessDone {
 public:
  TakenBackUnlessDone() = default;
  ~TakenBackUnlessDone() {
    if (done_) return;
    for (const std::string_view made : {PointerFile, AdFile, CallerFile}) (void)platform::DosDelete(made);
    (void)platform::DosRename(OldAdFile, AdFile);
    (void)platform::DosRename(OldCallerFile, CallerFile);
  }
  void Done() { done_ = true; }
  TakenBackUnlessDone(const TakenBackUnlessDone&) = delete;
  TakenBackUnlessDone& operator=(const TakenBackUnlessDone&) = delete;

 private:
  bool done_ = false;
};

std::string Completed(std::int64_t count) { return "Completed converting " + std::to_string(count) + " records..."; }

}  // namespace

void RunConverter() {
  RefuseConvertedBoard();
  RenameVersionThreeFiles();
  // Declared before the files, so they are closed before it acts.
  TakenBackUnlessDone takenBack;

  platform::RecordFile oldAds(OldAdFile, layout::VersionThreeAdSize);
  platform::RecordFile oldCallers(OldCallerFile, layout::VersionThreeCallerSize);
  platform::RecordFile headers(PointerFile, ads::layout::AdHeaderSize);
  platform::RecordFile textBlocks(AdFile, TextBlockSize);
  platform::RecordFile callers(CallerFile, ads::layout::CallerStatsSize);
  OpenForReading(oldAds);
  OpenForReading(oldCallers);
  headers.Rewrite();
  textBlocks.Rewrite();
  callers.Rewrite();

  ShowLine("KIOCVT version 1.0 - Converts KIOSKA files from version 3 to version 4");
  ShowLine();
  Show("Converting the user file - ");
  ShowLine(Completed(ConvertCallers(oldCallers, callers)));
  Show("Converting the data file - ");
  ShowLine(Completed(ConvertAds(oldAds, headers, textBlocks)));

  oldAds.Close();
  oldCallers.Close();
  headers.Close();
  textBlocks.Close();
  callers.Close();
  takenBack.Done();

  ShowLine();
  ShowLine("Your files have been converted - DO NOT run this program again");
  ShowLine("Your old files are now named OKIOSKA.DAT and OKIOSKA.USR");

  // Checked: a program file here that cannot be deleted stops with its code.
  const std::string self = platform::OwnProgramFileInCurrentDirectory();
  if (!self.empty()) platform::CompleteIo(platform::DosDelete(self));
}

}  // namespace converter
