// Paged output: long listings are sent through here so that the caller is
// asked "More:" after each screenful, can switch the prompts off for the rest
// of the listing (N), or stop it (S at the prompt, or the space bar while the
// text flows). Always works on the global PortNumber.
//
// One paging state for the whole door; ResetPaging starts a listing. Once
// NonStop or PagingStopped is set it stays set until the next ResetPaging, so
// a stopped listing drops everything still sent through here.
//
// In-band control bytes (PagedSendChar, and PagedSendCoded for a text that
// holds one of 02h 03h 05h 0Eh 10h):
//   02h PagingOn false      03h StopAllowed false   04h the caller's first name
//   05h PagingOn true       0Eh StopAllowed true    10h the More prompt now
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

extern bool PagingOn;            // More prompts are given at all
extern bool StopAllowed;         // the caller may stop the listing
extern bool NonStop;             // the caller chose N: no more prompts in this listing
extern bool PagingStopped;       // the caller asked to stop; paged text is dropped
extern std::uint8_t LinesSent;   // LF characters since the last prompt, modulo 256
extern std::uint8_t PageLength;  // lines per screenful (23)

inline constexpr std::uint8_t DefaultPageLength = 23;

// How many More prompts have been answered since the program started. A
// listing that reads records compares it before and after its output: a
// change means the caller has waited, and what it buffered may be stale.
std::uint32_t PromptsAnswered();

void ResetPaging();

// The "More:" dialogue (nothing when NonStop is set or PagingOn is false).
void MorePrompt();

// A control byte is acted upon; any other byte is sent, LF counted, and the
// prompt given when LinesSent reaches PageLength.
void PagedSendChar(std::uint8_t byte);

// The key check (a space from the caller or the local keyboard stops the
// listing; any key is followed by CR LF), then the text, its LFs counted, and
// the prompt after it when the page is full. The port argument is ignored.
void PagedSend(int port, std::string_view text);

// As PagedSend, without the CR LF after a key; a text holding one of the
// control bytes 02h 03h 05h 0Eh 10h goes byte by byte through PagedSendChar.
void PagedSendCoded(int port, std::string_view text);

}  // namespace terminal
