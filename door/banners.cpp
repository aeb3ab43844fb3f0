/*
 * Builds the door's main menu as a list of lines without line ends, which MainMenu sends one by
 * one. The ANSI form draws a blue panel in a red frame, and its rows rely on colours left set by
 * earlier rows, so they must be sent in order and to the end.
 */
#include "door/banners.h"

#include "common/text.h"

namespace door {
namespace {

// Includes the bracket, so a parameter and its final letter complete a sequence.
const std::string Esc = "\x1B[";

// Without the test a negative count would convert to an enormous string size.
std::string Spaces(int n) { return std::string(n > 0 ? n : 0, ' '); }

}  // namespace

std::vector<std::string> MenuBanner(bool ansi) {
  if (!ansi) {
    // Pads each entry to 57 columns: the 22 characters of choice 3 follow 8 blanks and get 27
    // more.
    auto entry = [](const std::string& text) { return common::JustifyLeft(Spaces(8) + text, 57, ' '); };
    return {"",
            Spaces(48),
            Spaces(5) + "------------ The KIOSKA Door - Main Menu -----------",
            Spaces(57),
            Spaces(57),
            entry("<1>... View the ads" + Spaces(5) + "( full text )"),
            entry("<2>... Scan the ads" + Spaces(5) + "( short descriptions )"),
            entry("<3>... Add your own AD"),
            entry("<4>... Edit one of your ADs"),
            entry("<5>... Delete one of your Ads"),
            entry("<6>... Un-Delete one of your Ads"),
            entry("<D>... Download the ads to your PC"),
            entry("<Q>... Return to BBS"),
            Spaces(57)};
  }
  // A row spans 58 columns after the indent: 2 red, 1 + 51 blue, 2 skipped by cursor movement, 2
  // red. The other framed rows add up to 58 as well, so a change of width must be made in all of
  // them.
  auto entry = [](const std::string& text) {
    return Esc + "41m" + Esc + "2C" + Spaces(2) + Esc + "44m" + " " + common::JustifyLeft(text, 51, ' ') + Esc + "2C" +
           Esc + "41m" + Spaces(2) + Esc + "40m";
  };
  // The title switches bold on, and it stays on until the 0m in the last entry.
  return {Esc + "40m",
          Esc + "39m" + Esc + "2C" + Esc + "41m" + Spaces(15) + Esc + "0;1;41m" + "The KIOSKA Door - Main Menu" +
              Spaces(16) + Esc + "40m",
          Esc + "41m" + Esc + "2C" + Spaces(2) + Esc + "44m" + Spaces(52) + Esc + "41m" + Spaces(4) + Esc + "40m",
          entry("<1>... View the ads     ( full text )"),
          entry("<2>... Scan the ads     ( short descriptions )"),
          entry("<3>... Add your own AD"),
          entry("<4>... Edit one of your Ads"),
          entry("<5>... Delete one of your Ads"),
          entry("<6>... Un-delete one of your Ads"),
          entry("<D>... Download the ads to your PC"),
          entry("<Q>... Return to BBS"),
          entry(""),
          Esc + "41m" + Esc + "2C" + Spaces(3) + Esc + "53C" + Spaces(2) + Esc + "40m",
          Esc + "41m" + Esc + "2C" + Spaces(58) + Esc + "40m",
          Esc + "41m" + Esc + "0m"};
}

}  // namespace door
