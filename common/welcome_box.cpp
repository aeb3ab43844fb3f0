/*
 * Builds the greeting box as a list of screen rows, without line ends, either from plain box
 * characters or with ANSI colour sequences. Both forms share the greeting and credit texts but
 * have their own widths.
 */
#include "common/welcome_box.h"

#include "common/text.h"

namespace common {
namespace {

constexpr char BoxTopLeft = '\xC9';
constexpr char BoxTopRight = '\xBB';
constexpr char BoxBottomLeft = '\xC8';
constexpr char BoxBottomRight = '\xBC';
constexpr char BoxHorizontal = '\xCD';
constexpr char BoxVertical = '\xBA';
constexpr char FullBlock = '\xDB';
// A plain row is 4 + 1 + 53 + 1 = 59 columns, or 61 with its shadow. The bottom shadow, 5 + 56,
// ends at the same column, so these numbers change together.
constexpr int BoxInterior = 53;
constexpr int AnsiInterior = 55;

// Includes the bracket, so a sequence needs only its parameters and final letter: Esc + "1C" moves
// the cursor one column right.
const std::string Esc = "\x1B[";
const char* const Greeting = "Welcome to the KIOSKA Door";
// The two credit rows, centred in the box.
const char* const Credit1 = "Classified ads for callers and sysops";
const char* const Credit2 = "Post, browse and download want ads";

// A negative n must not reach the string constructor, where it would turn into a huge size.
std::string Spaces(int n) { return std::string(n > 0 ? n : 0, ' '); }

}  // namespace

std::vector<std::string> WelcomeBox(bool ansi) {
  if (!ansi) {
    const std::string indent = Spaces(4);
    const std::string shadow(2, FullBlock);
    auto row = [&](const std::string& interior, bool withShadow) {
      // JustifyLeft pads or cuts to 53 columns, which keeps the right border in line.
      return indent + BoxVertical + JustifyLeft(interior, BoxInterior, ' ') + BoxVertical + (withShadow ? shadow : "");
    };
    return {"",
            "",
            indent + BoxTopLeft + std::string(BoxInterior, BoxHorizontal) + BoxTopRight,
            row("", false),
            row(Spaces(12) + Greeting, true),
            row(CenterText(Credit1, BoxInterior, ' '), true),
            row(CenterText(Credit2, BoxInterior, ' '), true),
            row("", true),
            indent + BoxBottomLeft + std::string(BoxInterior, BoxHorizontal) + BoxBottomRight + shadow,
            Spaces(5) + std::string(56, FullBlock)};
  }
  // The frame is 62 columns of yellow one column in from the margin: 3 yellow
  // columns, the 55 blue interior, and 4 columns that are yellow on the first
  // row and a black two-block shadow plus 2 yellow on the later ones.
  const std::string frameStart = Esc + "1C" + Esc + "43m" + Spaces(3) + Esc + "44m";
  // The leading 0 clears the bold left on by the text before it; the closing 40m ends the yellow
  // at the frame's edge.
  const std::string shadowTail = Esc + "0;30;40m" + std::string(2, FullBlock) + Esc + "43m" + Spaces(2) + Esc + "40m";
  auto credit = [&](const char* text) {
    // The colour codes stay outside CenterText, which counts every byte as a column. Credit2 has
    // 34 characters, so it gets 10 blanks before it and 11 after.
    return frameStart + Esc + "1;37m" + CenterText(text, AnsiInterior, ' ') + shadowTail;
  };
  return {Esc + "40m",
          Esc + "39m" + Esc + "40m",
          Esc + "1C" + Esc + "43m" + Spaces(62) + Esc + "40m",
          frameStart + Spaces(AnsiInterior) + Esc + "43m" + Spaces(4) + Esc + "40m",
          frameStart + Spaces(13) + Esc + "0;1;44m" + JustifyLeft(Greeting, AnsiInterior - 13, ' ') + shadowTail,
          credit(Credit1),
          credit(Credit2),
          frameStart + Spaces(AnsiInterior) + shadowTail,
          Esc + "1C" + Esc + "43m" + Spaces(4) + Esc + "0;30;40m" + std::string(56, FullBlock) + Esc + "43m" +
              Spaces(2) + Esc + "40m",
          Esc + "1C" + Esc + "43m" + Spaces(62) + Esc + "40m",
          Esc + "43m" + Esc + "40m",
          Esc + "43m" + Esc + "0m"};
}

}  // namespace common
