// Text files: the ordinary operations over a driver, and the default driver.
#include <algorithm>
#include <cstring>

#include "platform/dos/file_runtime.h"

namespace platform {
namespace {

constexpr char CtrlZ = 0x1A;
constexpr std::size_t AppendBlock = 128;

// Writes out what output the buffer holds, runs the driver's close and leaves
// the file closed, whatever failed on the way. The first code that failed, or 0.
int WriteOutAndClose(TextFile& file) {
  int code = file.mode == TextMode::Output && file.bufferPos > 0 && file.inOut != nullptr ? file.inOut(file) : DosOk;
  const int closeCode = file.close != nullptr ? file.close(file) : DosOk;
  if (code == DosOk) code = closeCode;
  file.mode = TextMode::Closed;
  file.handle = NoDosHandle;
  file.bufferPos = file.bufferEnd = 0;
  return code;
}

// Closes without any check (what the file had pending is not the outcome of
// the operation that closes it).
void CloseWithoutCheck(TextFile& file) {
  if (file.mode != TextMode::Closed) (void)WriteOutAndClose(file);
}

}  // namespace

// ---------------------------------------------------------------- the default driver

int DefaultTextOpen(TextFile& file) {
  DosHandle handle = NoDosHandle;
  int code = DosOk;
  switch (file.mode) {
    case TextMode::Input: code = DosOpen(file.name, AccessRead | ShareCompatibility, handle); break;
    case TextMode::Output: code = DosCreate(file.name, handle); break;
    case TextMode::Append: {
      // Never created when missing, and an existing file that cannot be
      // opened is left as it is.
      code = DosOpen(file.name, AccessReadWrite | ShareCompatibility, handle);
      std::int64_t position = 0;
      if (code == DosOk) code = SeekTextAppendPoint(handle, position);
      if (code != DosOk && handle != NoDosHandle) {
        DosClose(handle);
        handle = NoDosHandle;
      }
      break;
    }
    case TextMode::Closed: return RunFileNotOpen;
  }
  if (code != DosOk) return code;
  file.handle = handle;
  if (file.mode == TextMode::Append) file.mode = TextMode::Output;
  file.inOut = file.mode == TextMode::Input ? DefaultTextRead : DefaultTextWrite;
  // A device shows what is written at once; a disk file waits for a full
  // buffer or the close.
  file.flush = file.mode == TextMode::Output && DosIsDevice(handle) ? DefaultTextWrite : DefaultTextFlush;
  return DosOk;
}

int DefaultTextRead(TextFile& file) {
  std::size_t done = 0;
  const int code = DosRead(file.handle, file.buffer.data(), file.bufferSize, done);
  file.bufferPos = 0;
  file.bufferEnd = code == DosOk ? done : 0;
  return code;
}

int DefaultTextWrite(TextFile& file) {
  const std::size_t count = file.bufferPos;
  file.bufferPos = 0;
  if (count == 0) return DosOk;
  std::size_t done = 0;
  const int code = DosWrite(file.handle, file.buffer.data(), count, done);
  if (code != DosOk) return code;
  return done < count ? RunDiskWriteError : DosOk;
}

int DefaultTextFlush(TextFile&) { return DosOk; }

int DefaultTextClose(TextFile& file) {
  const int code = DosClose(file.handle);
  file.handle = NoDosHandle;
  return code;
}

int SeekTextAppendPoint(DosHandle handle, std::int64_t& position) {
  std::int64_t size = 0;
  if (const int code = DosSeek(handle, 0, 2, size); code != DosOk) return code;
  position = size;
  if (size == 0) return DosOk;
  const std::int64_t block = (size - 1) & ~static_cast<std::int64_t>(AppendBlock - 1);
  std::int64_t at = 0;
  if (const int code = DosSeek(handle, block, 0, at); code != DosOk) return code;
  char bytes[AppendBlock];
  std::size_t done = 0;
  if (const int code = DosRead(handle, bytes, sizeof bytes, done); code != DosOk) return code;
  const char* mark = std::find(bytes, bytes + done, CtrlZ);
  position = block + (mark - bytes);
  return DosSeek(handle, position, 0, at);
}

// ---------------------------------------------------------------- the operations

TextFile::~TextFile() {
  // No check and no throw on the way out (a Halt may be unwinding through here).
  try {
    CloseWithoutCheck(*this);
  } catch (...) {
  }
}

void TextFile::Assign(std::string_view fileName) {
  CloseWithoutCheck(*this);
  name = fileName;
  handle = NoDosHandle;
  mode = TextMode::Closed;
  bufferSize = TextBufferCapacity;
  bufferPos = bufferEnd = 0;
  open = DefaultTextOpen;
  inOut = nullptr;
  flush = DefaultTextFlush;
  close = DefaultTextClose;
}

void TextFile::OpenAs(TextMode requested) {
  if (!BeginIo()) return;
  CloseWithoutCheck(*this);  // reopening closes first, as the DOS run time did
  bufferSize = std::clamp<std::size_t>(bufferSize, 1, TextBufferCapacity);
  bufferPos = bufferEnd = 0;
  mode = requested;
  const int code = open != nullptr ? open(*this) : 102;  // "File not assigned"
  if (code != DosOk) {
    mode = TextMode::Closed;
    handle = NoDosHandle;
  } else if (mode == TextMode::Append) {
    mode = TextMode::Output;
  }
  CompleteIo(code);
}

void TextFile::Reset() { OpenAs(TextMode::Input); }
void TextFile::Rewrite() { OpenAs(TextMode::Output); }
void TextFile::Append() { OpenAs(TextMode::Append); }

int TextFile::NextChar(char& c, bool consume) {
  if (bufferPos >= bufferEnd) {
    if (inOut == nullptr) return 0;
    const int code = inOut(*this);
    if (code != DosOk) {
      bufferPos = bufferEnd = 0;
      CompleteIo(code);
      return -1;
    }
    bufferEnd = std::min(bufferEnd, bufferSize);
    if (bufferPos >= bufferEnd) return 0;
  }
  c = buffer[bufferPos];
  if (c == CtrlZ) return 0;  // the end of the text; never consumed
  if (consume) ++bufferPos;
  return 1;
}

// The mode check shared by the reading operations: 0 or the code.
static int InputCheck(const TextFile& file) {
  if (file.mode == TextMode::Closed) return RunFileNotOpen;
  return file.mode == TextMode::Input ? DosOk : RunFileNotOpenForInput;
}

static int OutputCheck(const TextFile& file) {
  if (file.mode == TextMode::Closed) return RunFileNotOpen;
  return file.mode == TextMode::Output ? DosOk : RunFileNotOpenForOutput;
}

std::string TextFile::ReadLn(std::size_t maxLength) {
  std::string line;
  if (!BeginIo() || !CompleteIo(InputCheck(*this))) return line;
  char c = 0;
  while (NextChar(c, true) > 0) {
    if (c == '\n') break;
    if (c == '\r') {
      // CR LF is one line end; a CR alone ends the line too.
      char next = 0;
      if (NextChar(next, false) > 0 && next == '\n') NextChar(next, true);
      break;
    }
    if (line.size() < maxLength) line += c;
  }
  return line;
}

bool TextFile::Eof() {
  if (!BeginIo() || !CompleteIo(InputCheck(*this))) return true;
  char c = 0;
  return NextChar(c, false) <= 0;
}

bool TextFile::PutChars(std::string_view text) {
  while (!text.empty()) {
    const std::size_t room = bufferSize - std::min(bufferPos, bufferSize);
    const std::size_t n = std::min(room, text.size());
    std::memcpy(buffer.data() + bufferPos, text.data(), n);
    bufferPos += n;
    text.remove_prefix(n);
    if (bufferPos >= bufferSize) {
      const int code = inOut != nullptr ? inOut(*this) : RunFileNotOpenForOutput;
      if (bufferPos >= bufferSize) bufferPos = 0;  // a driver that kept its buffer full
      if (!CompleteIo(code)) return false;
    }
  }
  return true;
}

void TextFile::Write(std::string_view text) {
  if (!BeginIo() || !CompleteIo(OutputCheck(*this))) return;
  if (!PutChars(text)) return;
  if (flush != nullptr) CompleteIo(flush(*this));
}

void TextFile::WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void TextFile::Flush() {
  if (!BeginIo() || !CompleteIo(OutputCheck(*this))) return;
  int code = bufferPos > 0 && inOut != nullptr ? inOut(*this) : DosOk;
  if (code == DosOk && flush != nullptr) code = flush(*this);
  CompleteIo(code);
}

void TextFile::Close() {
  if (!BeginIo()) return;
  if (mode == TextMode::Closed) {
    CompleteIo(RunFileNotOpen);
    return;
  }
  CompleteIo(WriteOutAndClose(*this));
}

}  // namespace platform
