// The record behind LastFileFailure (platform/dos/dos_files.h), for the host
// layer's file services only.
//
// Every public DOS file call opens a FailureScope with the name it was given
// and answers through Result. A code that is not 0 becomes the last failure,
// with the errno that DosErrorFromErrno translated into that code during the
// call (the translation keeps it, so no errno is ever translated twice or
// guessed back from a code), or the layer's own words for a code it decided
// itself (OwnReason). Scopes nest (a create-if-missing that opens an existing
// file): the inner call's record stands, the outer one repeats it.
#pragma once

#include <string_view>

namespace platform {

class FailureScope {
 public:
  explicit FailureScope(std::string_view name);
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;
  int Result(int code);

 private:
  std::string_view name_;
};

// A code the layer decides without an errno, with its words for the record.
int OwnReason(int code, std::string_view words);

// A failure the run time decides outside any DOS call (a short read, a file
// that is not open), recorded with its file's name.
void NoteFileFailure(int code, std::string_view name, std::string_view words);

// Called by DosErrorFromErrno: the errno beside the code it gave.
void KeepTranslatedErrno(int hostErrno, int code);

}  // namespace platform
