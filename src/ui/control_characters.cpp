#include "ui/control_characters.hpp"

#include <fmt/format.h>

namespace ostrel::ui {

namespace {

bool isC0OrDelete(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; }

// A byte that 8-bit terminals read as a C1 control when it does not continue a UTF-8 sequence.
bool isC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9f; }

// U+0080-U+009F in UTF-8: 0xC2 followed by the C1 byte.
bool startsEncodedC1(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
         isC1Byte(static_cast<unsigned char>(text[i + 1]));
}

// The length of the well-formed UTF-8 sequence of two or more bytes starting at `i`, or 0
// (the ranges of the Unicode standard's table of well-formed sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t multiByteLength(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) return 0;
  }
  return length;
}

void appendEscaped(std::string& out, unsigned char code) { out += fmt::format("\\x{:02x}", code); }

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isC0OrDelete(c) || isC1Byte(c)) {
      appendEscaped(out, c);
      ++i;
    } else if (startsEncodedC1(text, i)) {
      appendEscaped(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if (const size_t length = c >= 0x80 ? multiByteLength(text, i) : 0; length > 0) {
      // Whole sequences are copied at once, so their continuation bytes (which share the C1
      // range) are never taken for controls.
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace ostrel::ui
