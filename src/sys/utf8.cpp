/*
 * Checks UTF-8 well-formedness: utf8SequenceLength reads the lead byte for a length, then checks
 * each continuation byte and the narrowed second-byte ranges, and isValidUtf8 steps through the
 * text one sequence at a time, failing at the first length of 0.
 */
#include "sys/utf8.hpp"

namespace ostrel::sys {

size_t utf8SequenceLength(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  // Leads 0xC0 and 0xC1 could only give overlong two-byte forms of values below 0x80, and a
  // sequence cut off by the end of the text is refused too.
  if (length == 0 || (length == 2 && lead < 0xC2) || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and values above U+10FFFF are invalid as well.
  if (length == 3 &&
      ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0)))
    return 0;
  if (length == 4 && ((lead == 0xF0 && byte(i + 1) < 0x90) || lead > 0xF4 ||
                      (lead == 0xF4 && byte(i + 1) >= 0x90)))
    return 0;
  return length;
}

bool isValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace ostrel::sys
