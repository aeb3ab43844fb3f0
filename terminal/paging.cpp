#include "terminal/paging.h"

#include <algorithm>
#include <string>

#include "call/door_info.h"
#include "platform/core/scheduling.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace terminal {

using call::PortNumber;

bool PagingOn = true;
bool StopAllowed = true;
bool NonStop = false;
bool PagingStopped = false;
std::uint8_t LinesSent = 0;
std::uint8_t PageLength = DefaultPageLength;

namespace {

constexpr std::uint8_t CodePagingOff = 0x02;
constexpr std::uint8_t CodeStopOff = 0x03;
constexpr std::uint8_t CodeFirstName = 0x04;
constexpr std::uint8_t CodePagingOn = 0x05;
constexpr std::uint8_t CodeStopOn = 0x0E;
constexpr std::uint8_t CodePromptNow = 0x10;
constexpr char Lf = '\n';

std::uint32_t promptsAnswered = 0;

bool IsStateCode(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b == CodePagingOff || b == CodeStopOff || b == CodePagingOn || b == CodeStopOn || b == CodePromptNow;
}

// The caller's first name: the user name up to its first space; the whole
// name when it has none or starts with one.
std::string FirstName() {
  const std::string& name = call::DoorInfo.userName;
  const std::size_t space = name.find(' ');
  if (space == std::string::npos || space == 0) return name;
  return name.substr(0, space);
}

// A listing's text is lines of some eighty bytes with one LF each: finding
// them (memchr) beats comparing every byte.
std::size_t LineFeeds(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find(Lf); at != std::string_view::npos; at = text.find(Lf, at + 1)) ++n;
  return n;
}

// Sends the text as it is (no byte acted upon), counts its LFs and gives the
// prompt when the page is full.
void SendCounted(std::string_view text) {
  SendText(PortNumber, text);
  LinesSent = static_cast<std::uint8_t>(LinesSent + LineFeeds(text));
  if (LinesSent >= PageLength) MorePrompt();
}

// A space typed while a listing flows stops it; any other key is dropped.
// True when a key was taken.
bool KeyCheck() {
  if (!StopAllowed) return false;
  if (PortNumber != 0 && ComInputCount(PortNumber) > 0) {
    if (WaitKey(PortNumber) == ' ') PagingStopped = true;
    ClearInput(PortNumber);
    return true;
  }
  if (LocalKeyWaiting()) {
    if (ReadLocalKey() == ' ') PagingStopped = true;
    while (LocalKeyWaiting()) (void)ReadLocalKey();
    return true;
  }
  return false;
}

}  // namespace

std::uint32_t PromptsAnswered() { return promptsAnswered; }

void ResetPaging() {
  PagingOn = true;
  StopAllowed = true;
  NonStop = false;
  PagingStopped = false;
  platform::SetBulkWork(false);
  LinesSent = 0;
  PageLength = DefaultPageLength;
}

void MorePrompt() {
  if (NonStop || !PagingOn) return;
  ClearInput(PortNumber);
  SendText(PortNumber, StopAllowed ? "More: <S>top, <N>onStop, < ENTER > to continue? "
                                   : "More: <N>onStop, < ENTER > to continue? ");
  const std::uint8_t key = GetChoice(PortNumber, "SN ", ' ');
  ++promptsAnswered;
  // The rest of the listing runs without waiting for the caller: other
  // doors' callers who type come first (the next key wait ends it).
  if (key == 'N') {
    NonStop = true;
    platform::SetBulkWork(true);
  }
  // S stops even where the prompt does not offer it.
  if (key == 'S') PagingStopped = true;
  SendText(PortNumber, "\r" + std::string(48, ' ') + "\r");
  LinesSent = 0;
}

void PagedSendChar(std::uint8_t byte) {
  switch (byte) {
    case CodePagingOff: PagingOn = false; return;
    case CodeStopOff: StopAllowed = false; return;
    case CodeFirstName: SendText(PortNumber, FirstName()); return;
    case CodePagingOn: PagingOn = true; return;
    case CodeStopOn: StopAllowed = true; return;
    case CodePromptNow: MorePrompt(); return;
    default: break;
  }
  const char c = static_cast<char>(byte);
  SendText(PortNumber, std::string_view(&c, 1));
  if (c == Lf) ++LinesSent;
  if (LinesSent >= PageLength) MorePrompt();
}

void PagedSend(int /*port*/, std::string_view text) {
  if (KeyCheck()) SendText(PortNumber, "\r\n");
  if (PagingStopped) return;
  SendCounted(text);
}

void PagedSendCoded(int /*port*/, std::string_view text) {
  (void)KeyCheck();
  if (PagingStopped) return;
  if (std::none_of(text.begin(), text.end(), IsStateCode)) {
    SendCounted(text);
    return;
  }
  // A stop at a prompt inside the text drops the rest of it too.
  for (const char c : text) {
    if (PagingStopped) return;
    PagedSendChar(static_cast<std::uint8_t>(c));
  }
}

}  // namespace terminal
