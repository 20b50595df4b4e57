/*
 * Scans raw bytes for control characters, with a looser rule for header fields and a stricter one
 * that also catches the two-byte UTF-8 C1 controls.
 */
#include "platform/text_checks.hpp"

#include <algorithm>

namespace ostrel::platform {

bool holdsByteForbiddenInHeader(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool holdsControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // A C1 control in UTF-8 is 0xC2 followed by 0x80 to 0x9F; for example, U+0085 is C2 85. A lone
    // 0xC2 at the end is not flagged.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace ostrel::platform
