// Placeholder until the emulated screen exists: the teletype goes to stderr.
// (Replaced by the video emulation; delete this file then.)
#include <cstdio>

#include "platform/local_output.h"

namespace platform {
void LocalScreenWrite(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }
void UseStdoutScreen() {}
void LocalConsoleWrite(std::string_view bytes) { LocalScreenWrite(bytes); }
void Sound(int) {}
void NoSound() {}
}  // namespace platform
