// The checker's view of a board: its files read whole through the DOS file
// layer, and written whole, committed to the disk, for the compaction.
//
// Names are DOS names relative to the current directory: kiocheck makes the
// board's directory the current one first, as a board does for the door.
#pragma once

#include <string>
#include <string_view>

namespace checker {

// The whole file. 0, or the DOS code of the failed open or read (2 missing).
int ReadWholeFile(std::string_view name, std::string& bytes);

// The same for a host path as the sysop typed it (a log named on the command
// line), taken byte for byte.
int ReadWholeHostFile(std::string_view hostPath, std::string& bytes);

// Creates (or truncates) the file, writes the bytes, commits them to the
// disk and closes it. 0, or the DOS code of the failed step (the file may
// then be left partial: callers write only names nobody else reads).
int WriteCommittedFile(std::string_view name, std::string_view bytes);

bool FileThere(std::string_view name);

// The same where a failed look-up must not pass for an absent file: 0 with
// `there` set, or the DOS code of the failed look-up.
int LookUpFile(std::string_view name, bool& there);

// Removes the file when it is there: 0 when it is gone (or never was), else
// the DOS code.
int RemoveIfThere(std::string_view name);

// The text of a DOS code for the sysop ("2: File not found").
std::string CodeText(int code);

}  // namespace checker
