// Text helpers shared by the door and the converter.
//
// Texts are std::string holding code page 437 bytes; positions and counts are
// 1-based character positions, as the door's screens and records count them.
// Every helper takes any text and any numbers and never fails: a negative
// width or count acts as 0, and a width or count above MaxTextLength (255, the
// most any text of the door holds) acts as 255. No result is longer than its
// input text or its width.
//
// Sections: numbers; fitting a text to a width; case and trimming; words;
// repeats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"

namespace common {

// Decimal, no leading blanks, "-" for negatives.
std::string NumberText(std::int32_t number);

// Exactly width characters: the text (cut to width when longer), then fill.
std::string JustifyLeft(std::string_view text, int width, char fill);

// Exactly width characters: fill, then the text. A longer text keeps its
// FIRST width characters (so "123" at width 2 is "12", not "23").
std::string JustifyRight(std::string_view text, int width, char fill);

// Exactly width characters: (width - length) div 2 fill characters, the text,
// fill to the end. A longer text keeps its middle part, starting at character
// 1 + (length - width) div 2.
std::string CenterText(std::string_view text, int width, char fill);

// The first n characters (the whole text when shorter).
std::string TruncateText(std::string_view text, int n);

// a..z become A..Z; every other byte (CP437 letters included) is unchanged.
std::string UpperCase(std::string_view text);

// A substring search for a text in texts upper-cased on the fly (a..z only,
// as UpperCase does): the same test as UpperCase(field).find(UpperCase(text))
// != npos, without copying the field. The text is prepared once for a whole
// walk; Find runs over any bytes (a run of stored records included) sixteen
// positions at a time.
class UpperSearch {
 public:
  explicit UpperSearch(std::string_view text);

  std::size_t Size() const { return upper_.size(); }

  // The first position at or after from where the text matches inside bytes
  // [0, n); npos when none. The empty text matches at from (when from <= n).
  std::size_t Find(const char* bytes, std::size_t n, std::size_t from = 0) const;

  bool In(std::string_view field) const { return Find(field.data(), field.size()) != std::string_view::npos; }

 private:
  std::string upper_;
  std::string fold_;  // per byte of upper_: 20h for a letter (either case matches), else 0
};

// Removes every `character` at the left end (where 'L'), the right end ('R'),
// both ends ('B') or everywhere ('A'); where is taken without regard to case.
// Any other where leaves the text unchanged.
std::string TrimChar(std::string_view text, char where, char character);

// Words are runs of characters other than the blank (32); tabs are characters.
int WordCount(std::string_view text);

// The position of the first character of the n-th word counted from position
// start. A word that begins before start and continues at start counts as the
// first, and its own first position is given. 0 when the text is empty, n is
// below 1, start lies beyond the text, or there are fewer words. A start below
// 1 counts from position 1.
int FindWord(std::string_view text, int start, int n);

// FindWord from position 1.
int WordPosition(std::string_view text, int n);

// From the first character of word `first` to the last character of word
// first + count - 1, the blanks between them kept; to the end of the text when
// it has fewer words. Empty when word `first` does not exist or count < 1.
std::string WordSpan(std::string_view text, int first, int count);

// count copies of the character; 0 (or less) gives an empty text. A count
// above 80 (wider than a screen line) gives a single character, as the
// screens have always drawn it.
std::string RepeatChar(int count, char character);

}  // namespace common
