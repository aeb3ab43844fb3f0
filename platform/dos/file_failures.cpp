// The last file failure: what a stop tells on standard error.
#include "platform/dos/file_failures.h"

#include <cstring>
#include <string>

#include "platform/core/runtime.h"
#include "platform/dos/dos_files.h"

namespace platform {
namespace {

// What the call under way has learnt about its failure so far.
struct Pending {
  int code = 0;
  int hostErrno = 0;
  std::string_view words;
};

Pending pending;
FileFailure last;

bool Explain(int code, std::string& name, std::string& why) {
  if (last.code != code || last.name.empty()) return false;
  name = last.name;
  why = FileFailureReason(last);
  return true;
}

// The run time's stop asks here only once a failure has been recorded, so
// a program that never touches a file needs no registration.
void Record(const FileFailure& failure) {
  last = failure;
  SetFileFailureExplainer(&Explain);
}

}  // namespace

FailureScope::FailureScope(std::string_view name) : name_(name) { pending = Pending{}; }

int FailureScope::Result(int code) {
  if (code == DosOk) return code;
  const bool known = pending.code == code;
  Record(
      FileFailure{code, known ? pending.hostErrno : 0, known ? pending.words : std::string_view{}, std::string(name_)});
  return code;
}

int OwnReason(int code, std::string_view words) {
  pending = Pending{code, 0, words};
  return code;
}

void NoteFileFailure(int code, std::string_view name, std::string_view words) {
  Record(FileFailure{code, 0, words, std::string(name)});
}

void KeepTranslatedErrno(int hostErrno, int code) { pending = Pending{code, hostErrno, {}}; }

const FileFailure& LastFileFailure() { return last; }

std::string FileFailureReason(const FileFailure& failure) {
  if (failure.hostErrno != 0) return std::strerror(failure.hostErrno);
  return std::string(failure.ownReason);
}

}  // namespace platform
