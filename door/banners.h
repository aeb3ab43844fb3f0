// The fixed screens of the door: the welcome box and the main menu banner,
// each in a plain (code page 437 box characters) and an ANSI colour form.
// Every entry is one line, sent followed by CR LF.
#pragma once

#include <string>
#include <vector>

namespace door {

std::vector<std::string> WelcomeBox(bool ansi);
std::vector<std::string> MenuBanner(bool ansi);

// The local status display's title label (row 2), one blank at each end.
inline constexpr const char* TitleLabel = " KIOSKA Maintenance Door - classified ads for your BBS ";

}  // namespace door
