// The main menu banner, in a plain and an ANSI colour form (every entry is one
// line, sent followed by CR LF), and the status display's title. The welcome
// box lives in common/welcome_box.h, shared with the download's text file.
#pragma once

#include <string>
#include <vector>

namespace door {

std::vector<std::string> MenuBanner(bool ansi);

// The local status display's title label (row 2), one blank at each end.
inline constexpr const char* TitleLabel = " KIOSKA Maintenance Door - classified ads for your BBS ";

}  // namespace door
