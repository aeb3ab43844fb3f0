// The caller log: one line per event, appended to the board's log named by
// "/LOG=" (each line behind eight blanks) and closed at once, so other nodes
// and the board can use the file between the door's lines. A log that cannot
// be opened sends the line, without the blanks, to the fallback log.
#pragma once

#include <string>
#include <string_view>

namespace call {

inline constexpr const char* FallbackLogName = "C:\\PRIVATE.LOG";

// Set once by SetUpLog from the "/LOG" value (cut to 128 characters).
extern std::string LogPath;

// Warns of the retired "/CALLER" switches and stops the door when no log is
// named and "/NOLOG" is absent.
void SetUpLog();

// Appends one line (up to 255 characters); nothing with "/NOLOG".
void WriteLog(std::string_view text);

}  // namespace call
