/*
 * Wraps the DOS file layer in whole-file reads and writes, look-ups and removal for the checker.
 * Both readers open a handle and pass it to ReadAll, which closes it; the writer creates, writes,
 * commits and closes in that order. The first failing step decides the code returned.
 */
#include "checker/board_files.h"

#include <vector>

#include "platform/dos/dos_files.h"
#include "system/errors.h"

namespace checker {

namespace {

// Takes over the handle and closes it after success and failure alike. A read of 0 bytes is the
// end of the file; after an error, bytes holds only what was read so far.
int ReadAll(platform::DosHandle handle, std::string& bytes) {
  bytes.clear();
  std::vector<char> block(1 << 16);
  int code = 0;
  while (true) {
    std::size_t done = 0;
    code = platform::DosRead(handle, block.data(), block.size(), done);
    if (code != 0 || done == 0) break;
    bytes.append(block.data(), done);
  }
  platform::DosClose(handle);
  return code;
}

}  // namespace

int ReadWholeFile(std::string_view name, std::string& bytes) {
  platform::DosHandle handle = platform::NoDosHandle;
  if (const int code = platform::DosOpen(name, platform::AccessRead | platform::ShareCompatibility, handle);
      code != 0) {
    return code;
  }
  return ReadAll(handle, bytes);
}

int ReadWholeHostFile(std::string_view hostPath, std::string& bytes) {
  platform::DosHandle handle = platform::NoDosHandle;
  if (const int code = platform::DosOpenHostPath(hostPath, platform::AccessRead | platform::ShareCompatibility, handle);
      code != 0) {
    return code;
  }
  return ReadAll(handle, bytes);
}

int WriteCommittedFile(std::string_view name, std::string_view bytes) {
  platform::DosHandle handle = platform::NoDosHandle;
  if (const int code = platform::DosCreate(name, handle); code != 0) return code;
  std::size_t done = 0;
  // Creation already left the file empty, so empty content needs no write, only the commit.
  int code = bytes.empty() ? 0 : platform::DosWrite(handle, bytes.data(), bytes.size(), done);
  if (code == 0) code = platform::DosCommit(handle);
  const int closed = platform::DosClose(handle);
  return code != 0 ? code : closed;
}

bool FileThere(std::string_view name) {
  platform::HostName host;
  return platform::ResolveDosName(name, host) == 0 && host.exists && !host.isDirectory;
}

int LookUpFile(std::string_view name, bool& there) {
  platform::HostName host;
  const int code = platform::ResolveDosName(name, host);
  there = code == 0 && host.exists && !host.isDirectory;
  // A nonzero host.unknown fails the call although the name resolved; `there` counts only with a
  // result of 0.
  if (code == 0) return host.unknown;
  // A missing file or folder on the way is an answer, not a failure.
  return code == platform::DosFileNotFound || code == platform::DosPathNotFound ? 0 : code;
}

int RemoveIfThere(std::string_view name) {
  if (!FileThere(name)) return 0;
  const int code = platform::DosDelete(name);
  // The file can vanish between the look-up and the delete; it is gone either way.
  return code == platform::DosFileNotFound ? 0 : code;
}

std::string CodeText(int code) { return sys::DosErrorText(static_cast<std::uint16_t>(code)); }

}  // namespace checker
