#include "checker/compact.h"

#include <string_view>

#include "ads/ad_files.h"
#include "ads/board_lock.h"
#include "checker/board_files.h"
#include "platform/dos/dos_files.h"

namespace checker {
namespace {

constexpr const char* CompactedFiles[] = {ads::PointerFileName, ads::TextFileName};

std::string NewName(std::string_view file) { return std::string(file) + ".new"; }
std::string BackupName(std::string_view file) { return std::string(file) + ".bak"; }

// Step 3 and 4 for what is still to do; safe to run again after a crash at
// any point of it.
int ForwardFromMarker(std::string& failed) {
  for (const char* file : CompactedFiles) {
    const std::string fresh = NewName(file);
    // A look-up that fails is no answer: taken for "in place already" it
    // would end a compaction that never happened with its marker removed.
    bool freshThere = false;
    bool oldThere = false;
    if (const int code = LookUpFile(fresh, freshThere); code != 0) {
      failed = fresh;
      return code;
    }
    if (!freshThere) continue;  // this file is in place already
    if (const int code = LookUpFile(file, oldThere); code != 0) {
      failed = file;
      return code;
    }
    // The file still there is the old one: it becomes the backup. When it is
    // gone, it was renamed to .bak already, and that .bak is kept.
    if (oldThere) {
      if (const int code = RemoveIfThere(BackupName(file)); code != 0) {
        failed = BackupName(file);
        return code;
      }
      if (const int code = platform::DosRename(file, BackupName(file)); code != 0) {
        failed = file;
        return code;
      }
    }
    if (const int code = platform::DosRename(fresh, file); code != 0) {
      failed = fresh;
      return code;
    }
  }
  if (const int code = platform::DosCommitDirectoryOf(ads::PointerFileName); code != 0) {
    failed = "the board's directory";
    return code;
  }
  if (const int code = RemoveIfThere(ads::CompactionMarkerName); code != 0) {
    failed = ads::CompactionMarkerName;
    return code;
  }
  return platform::DosCommitDirectoryOf(ads::PointerFileName);
}

}  // namespace

Compacted BuildCompacted(const Board& board, CompactMode mode) {
  Compacted out;
  for (std::size_t i = 0; i < board.headers.size(); ++i) {
    ads::AdHeader h = board.headers[i];
    if (mode == CompactMode::PurgeDeleted && h.deleted != 0) continue;
    // The span has to be taken before firstLine is overwritten, as it is worked out from the old
    // position. Purging ad 2 from ads of 3, 2 and 4 lines gives the third firstLine 3 and number
    // 2, noted as renumbered (3, 2). Lines two ads shared are copied for each, and lines no ad
    // uses drop out.
    const ads::AdTextSpan span = TextSpan(board, h);
    h.firstLine = static_cast<std::int32_t>(out.lines);
    h.lineCount = span.lineCount;
    for (std::int32_t j = 0; j < span.lineCount; ++j) {
      const ads::AdTextLine line =
          j < span.storedLines ? board.lines[static_cast<std::size_t>(span.firstLine + j)] : ads::AdTextLine{};
      const ads::AdTextLineBytes bytes = ads::EncodeAdTextLine(line);
      out.text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      ++out.lines;
    }
    const ads::AdHeaderBytes bytes = ads::EncodeAdHeader(h);
    out.pointer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++out.ads;
    const auto oldNumber = static_cast<std::int64_t>(i) + 1;
    if (oldNumber != out.ads) out.renumbered.emplace_back(oldNumber, out.ads);
  }
  return out;
}

bool CompactionLeftovers() {
  if (FileThere(ads::CompactionMarkerName)) return true;
  for (const char* file : CompactedFiles) {
    if (FileThere(NewName(file))) return true;
  }
  return false;
}

int RecoverCompaction(std::vector<std::string>& notes, std::string& failed) {
  if (FileThere(ads::CompactionMarkerName)) {
    const int code = ForwardFromMarker(failed);
    if (code == 0) notes.push_back("An interrupted compaction was completed (the old files are the .bak files).");
    return code;
  }
  for (const char* file : CompactedFiles) {
    if (!FileThere(NewName(file))) continue;
    if (const int code = RemoveIfThere(NewName(file)); code != 0) {
      failed = NewName(file);
      return code;
    }
    notes.push_back("An interrupted compaction was undone: " + NewName(file) + " removed.");
  }
  return 0;
}

int Compact(const Compacted& compacted, std::string& failed) {
  const std::pair<const char*, const std::string*> files[] = {{ads::PointerFileName, &compacted.pointer},
                                                              {ads::TextFileName, &compacted.text}};
  for (const auto& [file, bytes] : files) {
    if (const int code = WriteCommittedFile(NewName(file), *bytes); code != 0) {
      failed = NewName(file);
      // Before the marker the old board is the board: nothing new stays.
      for (const char* written : CompactedFiles) (void)RemoveIfThere(NewName(written));
      return code;
    }
  }
  // Only the marker's presence counts, not its text, so even a partly written one sends recovery
  // forward; both .new files are complete by now.
  if (const int code = WriteCommittedFile(ads::CompactionMarkerName, "kiocheck compaction in progress\r\n");
      code != 0) {
    failed = ads::CompactionMarkerName;
    return code;
  }
  // The marker's name must last before the first rename. Otherwise a crash could leave the new
  // KIOSKA.PTR in place without a marker, and recovery would delete KIOSKA.DAT.new and leave new
  // pointers over old text.
  if (const int code = platform::DosCommitDirectoryOf(ads::CompactionMarkerName); code != 0) {
    failed = "the board's directory";
    return code;
  }
  return ForwardFromMarker(failed);
}

}  // namespace checker
