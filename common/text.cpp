#include "common/text.h"

#include <algorithm>
#include <cstring>

namespace common {
namespace {

constexpr char Blank = ' ';

// Widths and counts as the helpers accept them: 0..MaxTextLength.
std::size_t Clamp(int n) {
  // Tested before the cast: a negative number would become a huge size and be clamped to 255
  // instead of 0.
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
  // One named result on every path: a second return made a copy of it, whose
  // size the optimiser lost track of.
  const std::size_t w = Clamp(width);
  if (text.size() > w) text = text.substr((text.size() - w) / 2, w);
  std::string out(w, fill);
  out.replace((w - text.size()) / 2, text.size(), text);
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

// upper_ is declared before fold_ in the class and so is filled first; fold_ takes its size from
// it.
UpperSearch::UpperSearch(std::string_view text) : upper_(UpperCase(text)), fold_(upper_.size(), 0) {
  for (std::size_t i = 0; i < upper_.size(); ++i) {
    // 20h is the one bit in which the two cases of an ASCII letter differ: A is 41h, a is 61h.
    if (upper_[i] >= 'A' && upper_[i] <= 'Z') fold_[i] = 0x20;
  }
}

namespace {

// Sixteen bytes at a time through the compiler's portable vectors.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

Bytes16 Load16(const char* at) {
  Bytes16 v;
  // Copied because the address can have any alignment. The caller guarantees sixteen readable
  // bytes.
  std::memcpy(&v, at, sizeof v);
  return v;
}

Bytes16 Splat16(std::uint8_t b) {
  Bytes16 v;
  for (int i = 0; i < 16; ++i) v[i] = b;
  return v;
}

}  // namespace

// A byte h matches the upper-cased byte u when (h | fold) == (u | fold): for a
// letter both cases pass, for anything else only u itself (u is never a..z).
// Candidates are the positions whose first and last bytes match, sixteen
// positions per step; each is then checked whole.
std::size_t UpperSearch::Find(const char* bytes, std::size_t n, std::size_t from) const {
  const std::size_t m = upper_.size();
  if (m == 0) return from <= n ? from : std::string_view::npos;
  if (n < m || from > n - m) return std::string_view::npos;
  const auto* fold = reinterpret_cast<const std::uint8_t*>(fold_.data());
  const auto* want = reinterpret_cast<const std::uint8_t*>(upper_.data());
  const auto* hay = reinterpret_cast<const std::uint8_t*>(bytes);
  auto matchesAt = [&](std::size_t at) {
    for (std::size_t j = 0; j < m; ++j) {
      if ((hay[at + j] | fold[j]) != (want[j] | fold[j])) return false;
    }
    return true;
  };
  const std::size_t last = n - m;  // the last position a match can start at
  std::size_t at = from;
  if (at + 15 <= last) {
    const Bytes16 firstFold = Splat16(fold[0]);
    const Bytes16 firstWant = Splat16(want[0] | fold[0]);
    const Bytes16 lastFold = Splat16(fold[m - 1]);
    const Bytes16 lastWant = Splat16(want[m - 1] | fold[m - 1]);
    for (; at + 15 <= last; at += 16) {
      const auto hit =
          ((Load16(bytes + at) | firstFold) == firstWant) & ((Load16(bytes + at + m - 1) | lastFold) == lastWant);
      std::uint64_t halves[2];
      std::memcpy(halves, &hit, sizeof halves);
      if ((halves[0] | halves[1]) == 0) continue;
      for (std::size_t k = 0; k < 16; ++k) {
        if (hit[k] != 0 && matchesAt(at + k)) return at + k;
      }
    }
  }
  for (; at <= last; ++at) {
    if (matchesAt(at)) return at;
  }
  return std::string_view::npos;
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
    default: break;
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
  // In "red old car" a start of 6 lies inside "old": i steps back from 5 to 4, so n = 1 gives 5
  // and n = 2 gives 9.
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
  // Wider than int, since first + count - 1 can overflow it for a large count.
  const long long lastWord = static_cast<long long>(first) + count - 1;
  std::size_t end = text.size();
  // With too few words, end stays at the end of the text and trailing blanks are kept: "a b " from
  // word 1 gives "a b" for count 2, but "a b " for count 3.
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
