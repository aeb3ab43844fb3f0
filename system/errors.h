// Error texts and the I/O error protocol for file operations whose failure
// the door handles itself.
//
// Such an operation runs unchecked (the automatic stop off); right after it
// the pending I/O result is taken here, once: TakeIoResult, or OpenFailed for
// a caller with a fallback (create the file, use a default), or ReportIoError
// for a caller without one. Taking the result resets it to 0, so a second
// OpenFailed after one failure answers false.
//
// The texts are the door's own and are kept exactly, misspellings included
// ("Unknow unit", "Inavlid parameter"): kept on purpose, they are what the
// door has always shown.
// kiocvt reports with a shorter table of its own (no texts for the run-time
// errors 200..209, another text for an unknown code); it selects it once at
// start with UseErrorTable(ErrorTable::Converter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

enum class ErrorTable { Door, Converter };

// Selects the table DosErrorText uses from now on (the door's by default).
void UseErrorTable(ErrorTable table);

// The decimal code, ": " and the table's message ("2: File not found"). Every
// code has a text: codes without one of their own get the table's text for
// every other code ("107: Unknown error occurred - save number! ", the blank
// at the end kept).
std::string DosErrorText(std::uint16_t code);

struct IoOutcome {
  std::uint16_t code = 0;
  std::string text;  // DosErrorText(code), or empty when code is 0
};

// Takes (and so resets) the pending I/O result and sets LastIoFailed.
IoOutcome TakeIoResult();

// TakeIoResult, then LastIoFailed.
[[nodiscard]] bool OpenFailed();

// True when the last taken I/O result was not 0.
bool LastIoFailed();

// Takes the pending I/O result; when it is 0, returns and shows nothing.
// Otherwise writes to the local screen an empty line, the context, "An
// unexpected I/O error has occurred", the error text and "IO code of N was
// returned" (each line ended), sounds the alert, tells the failure on
// standard error ("kioska: CONTEXT: WHY", WHY as FailureReason gives it) and
// ends the program with exit code 1 through the exit handlers.
void ReportIoError(std::string_view context);

// Why a file operation failed with code: the host's reason when the file
// layer recorded this failure last (strerror of the errno kept beside the
// code, or the layer's own words), else the code's text without its number.
std::string FailureReason(int code);

// The end of the door for a failure whose report the local screen has had:
// its line on standard error (platform::ReportFailure: "kioska: WHAT: WHY"),
// then Halt(code). code is the DOS error number the report shows, or 1 where
// there is none; 0 is reserved for a caller who leaves.
[[noreturn]] void StopForFailure(int code, std::string_view what, std::string_view why);

}  // namespace sys
