// What the door shows its caller at each prompt the tests wait for, written
// once: a changed prompt is then changed here, not in every test.
#pragma once

#include <string>

namespace testing_support {

inline const std::string MainMenuPrompt = "Enter Choice [1 2 3 4 5 6 D Q]: ";
inline const std::string PressAnyKey = "Press any key to continue...";
// The scan's choice of what to read, and where to start.
inline const std::string ScanPrompt = "Enter Choice [A C K T U Q]: ";
inline const std::string ScanStartPrompt = "<ENTER>=Last ad you read: ";
inline const std::string ViewMorePrompt = "View More Ads [Y/n]? ";
// A page of a listing, and what erases the prompt once it is answered.
inline const std::string MorePrompt = "More: <S>top, <N>onStop, < ENTER > to continue? ";
inline const std::string MoreErase = "\r" + std::string(48, ' ') + "\r";
// The download: where to start, the protocol, and the line just before the
// transfer program takes over.
inline const std::string DownloadStartPrompt = "<ENTER>=All Ads: ";
inline const std::string ProtocolPrompt = "Enter Choice [X Y B Z Q]: ";
inline const std::string TransferBegins = "Press Control-X several times to abort!\r\n";

// A prompt as a screen capture shows it: the spaces at its end are gone.
inline std::string OnScreen(const std::string& prompt) { return prompt.substr(0, prompt.find_last_not_of(' ') + 1); }

}  // namespace testing_support
