// Caller text output and keyboard input.
//
// Every line the door shows and every key it reads passes through here. The
// caller is remote (a serial port, with a copy of all output on the local
// screen) or local (PortNumber 0: the sysop's keyboard and screen). Waits
// enforce the call's remaining minutes and a three-minute idle limit, watch
// the carrier and end the program from below through Halt, so the exit
// handlers always run.
//
// The line editors keep no control characters: DEL acts as BS, an escape
// sequence (ESC, then "[" or "O", its parameters and final byte) is
// swallowed whole and other codes below 32 that an editor does not act on are
// dropped, so no caller can plant sequences in an ad that other callers'
// terminals would obey. Bytes 128-255 (code page 437, local extended keys)
// are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// True after SendTextBreakable was stopped by a key.
extern bool OutputInterrupted;
// The local status display's texts (rows 1 and 2); an empty first label
// switches the display off.
extern std::string StatusLabel1;
extern std::string StatusLabel2;

inline constexpr int IdleLimit = 180;  // seconds without a key
inline constexpr std::int32_t SecondsPerDay = 86400;
inline constexpr std::uint8_t KeyAltF2 = 233;

void SendText(int port, std::string_view text);
// SendText to the caller's port.
void Send(std::string_view text);
void SendToModem(int port, std::string_view text);
void SendTextBreakable(int port, std::string_view text);
void ResetColors(int port);
void ClearInput(int port);
[[noreturn]] void HangUpAndExit();
// The idle limit's end of the call: its text, then the hang-up.
[[noreturn]] void LogOffIdle(int port);
std::uint8_t WaitKey(int port);
std::uint8_t GetChoice(int port, std::string_view allowed, std::uint8_t defaultKey);
// The result ends with the CR that ended the input.
std::string InputText(int port);
std::string InputField(int port, std::string text, int maximum, std::string_view defaultText);
// One ad text line with word wrap; carry receives what starts the next line.
void InputWrappedLine(int port, std::string& line, std::string& carry, int maximum);
void EchoKey(int port, std::uint8_t key);
int MinutesLeft();
void UpdateStatusLine(int port);
void OpenCallerPort(int port, std::int32_t rate, int dataBits, int stopBits, char parity);
void OpenLocalConsole();

}  // namespace terminal
