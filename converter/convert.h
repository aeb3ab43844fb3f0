// kiocvt: turns a board's version-3 files in the current directory into the
// version-4 files the door reads, once.
//
//   KIOSKA.DAT (version 3)  -> renamed OKIOSKA.DAT, read; its ads become
//                              KIOSKA.PTR headers and KIOSKA.DAT text lines
//   KIOSKA.USR (version 3)  -> renamed OKIOSKA.USR, read; its callers become
//                              the new KIOSKA.USR
//
// The order of the run, and what each failure leaves behind:
//   1. KIOSKA.PTR present: the board is converted already. Refused with the
//      I/O error report (80 "File already exists"), exit code 1; nothing has
//      changed. (A second run would otherwise empty the version-4 files.)
//   2. The two renames. Each failure is the I/O error report with its
//      context, exit code 1. A rename never replaces an existing file, so an
//      OKIOSKA.DAT left from an earlier run stops the first one; when the
//      second fails the first has happened (OKIOSKA.DAT exists, KIOSKA.DAT
//      does not).
//   3. The version-3 files opened for reading, the three version-4 files
//      created; then the callers and the ads converted in file order. These
//      operations are checked: a failure stops with "Runtime error N" and N as
//      exit code, and what was written stays as it is.
//   4. The closing lines; the program deletes its own file when it lies in
//      the current directory (run from elsewhere it leaves itself); exit 0.
//
// A version-3 file whose size is not a whole number of records converts its
// whole records and leaves the partial one out. Every ad keeps its ten text
// lines (empty ones included): ad k's text is at records 10 (k - 1) ..
// 10 (k - 1) + 9 of the new KIOSKA.DAT.
#pragma once

namespace converter {

// The whole run, as the program's main block: returns after a complete
// conversion, ends through platform::Halt otherwise. The screen (standard
// output) and the converter's error table must be set up before.
void RunConverter();

}  // namespace converter
