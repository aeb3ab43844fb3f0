/*
 * Lists the ads that match a search as summary lines, one pass forward from a chosen start number.
 * QuickScan asks for the mode and the search text, then QuickScanFrom opens the files, asks for
 * the start and walks until the records end or the caller stops the paging.
 */
#include "ads/quick_scan.h"

#include <limits>
#include <optional>
#include <string>

#include "ads/ad_display.h"
#include "ads/ad_files.h"
#include "ads/scan.h"
#include "call/caller_log.h"
#include "call/door_info.h"
#include "terminal/caller_io.h"
#include "terminal/paging.h"

namespace ads {

namespace {

using terminal::Send;

}  // namespace

void QuickScan() {
  Send("\r\n\r\n");
  const char mode = ScanMenu();
  Send(std::string(1, mode) + "\r\n\r\n");
  if (mode == 'Q') return;
  call::WriteLog(std::string(".  Quick Scanning data using option ") + mode);
  const std::optional<std::string> text = AskSearchText(mode, ScanKind::Quick);
  if (!text) return;
  QuickScanFrom(mode, *text);
  Send("Press any key to continue...");
  terminal::ClearInput(call::PortNumber);
  (void)terminal::WaitKey(call::PortNumber);
  Send("\r\n");
}

void QuickScanFrom(char mode, std::string_view searchText) {
  // Only mode T opens both files; the other modes search with the pointer file alone.
  AdFiles files(mode == 'T' ? AdFiles::Which::Both : AdFiles::Which::PointerOnly);
  const std::optional<std::int32_t> start = AskScanStart(files, mode, ScanKind::Quick);
  if (!start) return;
  terminal::ResetPaging();
  const AdSearch search(mode, searchText);
  std::int32_t lastExamined = 0;
  std::int32_t lastRead = 0;
  for (std::int32_t position = *start; position >= 1 && !terminal::PagingStopped && files.Exists(position);
       ++position) {
    lastExamined = position;
    if (search.Matches(files.HeaderBytes(position), files)) {
      files.ReadAd(position);
      lastRead = position;
      const std::uint32_t prompts = terminal::PromptsAnswered();
      ShowAdSummary(position);
      // A changed count means that ShowAdSummary stopped at a prompt. Other nodes may have written
      // during that wait, so the buffers are dropped; without a prompt they are kept and the walk
      // stays fast.
      if (terminal::PromptsAnswered() != prompts) files.Refresh();
    }
    if (position == std::numeric_limits<std::int32_t>::max()) break;
  }
  // If ad 7 was the last match and the walk ended at 9, this loads ad 9. An empty walk leaves both
  // at 0 and reads nothing.
  if (lastExamined != lastRead) files.ReadAd(lastExamined);  // CurrentAd as the walk left it
  if (!terminal::PagingStopped) Send("\r\nNo more data to view...\r\n");
  files.Close();
}

}  // namespace ads
