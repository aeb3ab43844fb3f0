// The welcome box that greets every caller, in a plain (code page 437 box
// characters) and an ANSI colour form; the download's text file opens with
// its plain form too. Every entry is one line, sent followed by CR LF.
#pragma once

#include <string>
#include <vector>

namespace common {

std::vector<std::string> WelcomeBox(bool ansi);

}  // namespace common
