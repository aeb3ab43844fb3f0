#include "common/text.h"

#include <algorithm>

namespace common {
namespace {

constexpr char Blank = ' ';

// Widths and counts as the helpers accept them: 0..MaxTextLength.
std::size_t Clamp(int n) {
  if (n <= 0) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(n), MaxTextLength);
}

// 0-based index just past the word that starts at i.
std::size_t WordEnd(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] != Blank) ++i;
  return i;
}

}  // namespace

std::string NumberText(std::int32_t number) { return std::to_string(number); }

std::string JustifyLeft(std::string_view text, int width, char fill) {
  const std::size_t w = Clamp(width);
  std::string out(text.substr(0, w));
  out.resize(w, fill);
  return out;
}

std::string JustifyRight(std::string_view text, int width, char fill) {
  const std::size_t w = Clamp(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), fill) + std::string(text);
}

std::string CenterText(std::string_view text, int width, char fill) {
  const std::size_t w = Clamp(width);
  if (text.size() > w) return std::string(text.substr((text.size() - w) / 2, w));
  std::string out((w - text.size()) / 2, fill);
  out += text;
  out.resize(w, fill);
  return out;
}

std::string TruncateText(std::string_view text, int n) { return std::string(text.substr(0, Clamp(n))); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimChar(std::string_view text, char where, char character) {
  std::string_view rest = text;
  switch (where) {
    case 'A':
    case 'a': {
      std::string out;
      for (char c : text) {
        if (c != character) out += c;
      }
      return out;
    }
    case 'L':
    case 'l':
    case 'B':
    case 'b':
      while (!rest.empty() && rest.front() == character) rest.remove_prefix(1);
      if (where == 'L' || where == 'l') break;
      [[fallthrough]];
    case 'R':
    case 'r':
      while (!rest.empty() && rest.back() == character) rest.remove_suffix(1);
      break;
    default:
      break;
  }
  return std::string(rest);
}

int WordCount(std::string_view text) {
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == Blank) {
      ++i;
      continue;
    }
    ++count;
    i = WordEnd(text, i);
  }
  return count;
}

int FindWord(std::string_view text, int start, int n) {
  if (text.empty() || n < 1) return 0;
  std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  if (i >= text.size()) return 0;
  // A word already under way at start is the first one.
  while (text[i] != Blank && i > 0 && text[i - 1] != Blank) --i;
  int seen = 0;
  while (true) {
    while (i < text.size() && text[i] == Blank) ++i;
    if (i >= text.size()) return 0;
    if (++seen == n) return static_cast<int>(i) + 1;
    i = WordEnd(text, i);
  }
}

int WordPosition(std::string_view text, int n) { return FindWord(text, 1, n); }

std::string WordSpan(std::string_view text, int first, int count) {
  if (count < 1) return {};
  const int from = WordPosition(text, first);
  if (from == 0) return {};
  const long long lastWord = static_cast<long long>(first) + count - 1;
  std::size_t end = text.size();
  if (lastWord <= WordCount(text)) {
    const int last = WordPosition(text, static_cast<int>(lastWord));
    end = WordEnd(text, static_cast<std::size_t>(last) - 1);
  }
  return std::string(text.substr(static_cast<std::size_t>(from) - 1, end - (from - 1)));
}

std::string RepeatChar(int count, char character) {
  if (count <= 0) return {};
  if (count > 80) return std::string(1, character);
  return std::string(static_cast<std::size_t>(count), character);
}

}  // namespace common
