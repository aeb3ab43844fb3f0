// The text helpers, each against a table of cases with the edges the screens
// and records depend on.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/text.h"

namespace {

using namespace common;

TEST(NumberText, DecimalWithSignAndLimits) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(1234), "1234");
  EXPECT_EQ(NumberText(-7), "-7");
  EXPECT_EQ(NumberText(INT32_MAX), "2147483647");
  EXPECT_EQ(NumberText(INT32_MIN), "-2147483648");
}

struct FitCase {
  const char* text;
  int width;
  const char* left;
  const char* right;
  const char* center;
};

TEST(FitToWidth, JustifyAndCenter) {
  const FitCase cases[] = {
      {"ab", 5, "ab...", "...ab", ".ab.."},
      {"abc", 6, "abc...", "...abc", ".abc.."},
      {"abc", 3, "abc", "abc", "abc"},
      // Longer texts: left and right keep the first characters, centre keeps
      // the middle starting at 1 + (length - width) div 2.
      {"abcdef", 3, "abc", "abc", "bcd"},
      {"abcdefg", 4, "abcd", "abcd", "bcde"},
      {"abcdefgh", 5, "abcde", "abcde", "bcdef"},
      {"", 3, "...", "...", "..."},
      {"abc", 0, "", "", ""},
      {"abc", -4, "", "", ""},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width));
    EXPECT_EQ(JustifyLeft(c.text, c.width, '.'), c.left);
    EXPECT_EQ(JustifyRight(c.text, c.width, '.'), c.right);
    EXPECT_EQ(CenterText(c.text, c.width, '.'), c.center);
  }
  // Two-digit fields of the date and time texts.
  EXPECT_EQ(JustifyRight("7", 2, '0'), "07");
  EXPECT_EQ(JustifyRight("123", 2, '0'), "12");
  // No text of the door exceeds 255 characters, wide requests included.
  EXPECT_EQ(JustifyLeft("x", 300, ' ').size(), 255u);
  EXPECT_EQ(CenterText("x", 1000, ' ').size(), 255u);
}

TEST(TruncateText, FirstCharacters) {
  EXPECT_EQ(TruncateText("abcdef", 3), "abc");
  EXPECT_EQ(TruncateText("ab", 3), "ab");
  EXPECT_EQ(TruncateText("ab", 0), "");
  EXPECT_EQ(TruncateText("ab", -1), "");
}

TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abz AZ 09 {`}@[ quit"), "ABZ AZ 09 {`}@[ QUIT");
  // CP437 letters (a-umlaut 84h, e-acute 82h) stay as they are.
  EXPECT_EQ(UpperCase("\x84\x82x"), "\x84\x82X");
}

// The search against the rule it stands for, UpperCase(field) containing
// UpperCase(text): the bytes on either side of a letter's case bit (@ and `,
// [ and {), code page 437 letters, NULs, and every position around the
// sixteen-byte steps.
TEST(UpperSearch, FindsWhatUpperCasedFieldsContain) {
  struct Case {
    std::string field;
    std::string text;
  };
  const Case cases[] = {
      // clang-format off
      {"Mountain bike for sale", "BIKE"},     {"Mountain bike for sale", "bike f"},
      {"@[`{ ab", "`{"},                      {"@[`{ ab", "@["},
      {"`{", "@["},                           {"\x84\x82x", "\x84\x82X"},
      {"\x84", "\x94"},                       {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"abc", ""},                            {"", ""},
      {"ab", "abc"},                          {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", "XY"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "AAB"}, {"Item 12 for sale", "item 13"},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::size_t expected = UpperCase(c.field).find(UpperCase(c.text));
    EXPECT_EQ(UpperSearch(c.text).Find(c.field.data(), c.field.size()), expected) << c.field << " / " << c.text;
  }
  // A match placed at every offset of a 70-byte field, first and last bytes
  // in both cases; and the search continuing from a position.
  for (std::size_t at = 0; at + 3 <= 70; ++at) {
    std::string field(70, '.');
    field.replace(at, 3, at % 2 == 0 ? "kEy" : "KeY");
    EXPECT_EQ(UpperSearch("key").Find(field.data(), field.size()), at) << at;
    EXPECT_EQ(UpperSearch("key").Find(field.data(), field.size(), at + 1), std::string::npos) << at;
    EXPECT_EQ(UpperSearch("kez").Find(field.data(), field.size()), std::string::npos) << at;
  }
}

TEST(TrimChar, WhereLettersAnyCase) {
  struct Case {
    char where;
    const char* out;
  };
  const Case cases[] = {
      {'L', "a  b  "}, {'l', "a  b  "}, {'R', "  a  b"}, {'r', "  a  b"},   {'B', "a  b"},
      {'b', "a  b"},   {'A', "ab"},     {'a', "ab"},     {'X', "  a  b  "}, {' ', "  a  b  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.where));
    EXPECT_EQ(TrimChar("  a  b  ", c.where, ' '), c.out);
  }
  EXPECT_EQ(TrimChar("00100", 'L', '0'), "100");
  EXPECT_EQ(TrimChar("0000", 'B', '0'), "");
  EXPECT_EQ(TrimChar("", 'B', ' '), "");
}

TEST(Words, CountAndPositions) {
  const std::string text = "  one two   three";
  EXPECT_EQ(WordCount(text), 3);
  EXPECT_EQ(WordCount(""), 0);
  EXPECT_EQ(WordCount("    "), 0);
  EXPECT_EQ(WordCount("x"), 1);
  EXPECT_EQ(WordCount("a\tb c"), 2);  // only the blank separates words

  struct Case {
    int start;
    int n;
    int position;
  };
  const Case
      cases[] =
          {
              {1, 1, 3},   {1, 2, 7},  {1, 3, 13},  {1, 4, 0},  {1, 0, 0},
              {1, -1, 0},  {3, 1, 3},  {4, 1, 3},  // under way at start: the word's own first position
              {5, 2, 7},   {5, 1, 3},  {6, 1, 7},   {6, 2, 13}, {13, 1, 13},
              {17, 1, 13}, {18, 1, 0}, {100, 1, 0}, {0, 1, 3},  {-5, 2, 7},
          };
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " n " + std::to_string(c.n));
    EXPECT_EQ(FindWord(text, c.start, c.n), c.position);
  }
  EXPECT_EQ(FindWord("", 1, 1), 0);
  EXPECT_EQ(WordPosition(text, 2), 7);
  EXPECT_EQ(WordPosition(text, 5), 0);
}

TEST(Words, Span) {
  const std::string text = "  one two   three  ";
  struct Case {
    int first;
    int count;
    const char* span;
  };
  const Case cases[] = {
      {1, 1, "one"},
      {2, 2, "two   three"},
      {1, 3, "one two   three"},
      {2, 5, "two   three  "},  // fewer words: to the end of the text
      {3, 1, "three"},
      {4, 1, ""},
      {0, 2, ""},
      {1, 0, ""},
      {1, INT_MAX, "one two   three  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.count));
    EXPECT_EQ(WordSpan(text, c.first, c.count), c.span);
  }
  EXPECT_EQ(WordSpan("", 1, 1), "");
}

TEST(RepeatChar, CountsAndTheEightyLimit) {
  EXPECT_EQ(RepeatChar(0, '-'), "");
  EXPECT_EQ(RepeatChar(-3, '-'), "");
  EXPECT_EQ(RepeatChar(1, '-'), "-");
  EXPECT_EQ(RepeatChar(80, '\xCD'), std::string(80, '\xCD'));
  EXPECT_EQ(RepeatChar(81, '\xCD'), "\xCD");
  EXPECT_EQ(RepeatChar(255, '='), "=");
}

}  // namespace
