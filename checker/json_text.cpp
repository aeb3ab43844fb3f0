/*
 * Builds quoted JSON strings from code page 437 text, mapped byte by byte, and from host text,
 * decoded as UTF-8. Both pass through AppendEscaped, which holds the escaping rules. JsonHostText
 * and IsUtf8 share the decoder Utf8At, so a name gets its hex member exactly when its text form
 * had to replace a byte.
 */
#include "checker/json_text.h"

#include <cstdint>

#include "platform/core/cp437.h"

namespace checker {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// Control characters take the four-digit form, so a line feed ends in 000a; DEL is treated alike,
// though JSON does not demand it.
void AppendEscaped(std::string& out, char32_t u) {
  static const char hex[] = "0123456789abcdef";
  if (u == '"' || u == '\\') {
    out += '\\';
    out += static_cast<char>(u);
  } else if (u < 0x20 || u == 0x7F) {
    out += "\\u00";
    out += hex[(u >> 4) & 15];
    out += hex[u & 15];
  } else {
    platform::AppendUtf8(out, u);
  }
}

// The length of the well-formed UTF-8 sequence at bytes[at] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF) and its code point;
// 0 when the byte there starts none.
std::size_t Utf8At(std::string_view bytes, std::size_t at, char32_t& u) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::size_t left = bytes.size() - at;
  const std::uint8_t lead = b(0);
  if (lead < 0x80) {
    u = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, u = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, u = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, u = lead & 0x07;
  } else {
    return 0;
  }
  // Tested before the following bytes are read, so a sequence cut off at the end is refused
  // without reading past it.
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: C3 A9 starts with 3, and 3 * 64 + 0x29 gives U+00E9.
    u = (u << 6) | (b(i) & 0x3F);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 80 has the right shape but decodes
  // to 0, below 0x800.
  if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(std::string_view bytes) {
  char32_t u = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8At(bytes, at, u);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string JsonCp437(std::string_view cp437) {
  std::string out = "\"";
  for (const char c : cp437) AppendEscaped(out, platform::Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out + '"';
}

std::string JsonHostText(std::string_view bytes) {
  std::string out = "\"";
  char32_t u = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8At(bytes, at, u);
    AppendEscaped(out, length == 0 ? Replacement : u);
    // A bad byte is skipped alone, so C3 41 gives one replacement character and then the A.
    at += length == 0 ? 1 : length;
  }
  return out + '"';
}

std::string JsonHostNameMembers(std::string_view key, std::string_view bytes) {
  std::string out = "\"" + std::string(key) + "\":" + JsonHostText(bytes);
  if (!IsUtf8(bytes)) {
    static const char hex[] = "0123456789abcdef";
    out += ",\"" + std::string(key) + "_hex\":\"";
    for (const char c : bytes) {
      out += hex[static_cast<std::uint8_t>(c) >> 4];
      out += hex[static_cast<std::uint8_t>(c) & 15];
    }
    out += '"';
  }
  return out;
}

}  // namespace checker
