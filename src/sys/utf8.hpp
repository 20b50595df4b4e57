#pragma once

#include <cstddef>
#include <string>

namespace ostrel::sys {

// Length (1-4) of the well-formed UTF-8 sequence that starts at text[i], or 0 when the bytes there
// are not one: stray continuation bytes, overlong forms, surrogates and code points above U+10FFFF
// are refused. `i` must be below text.size().
size_t utf8SequenceLength(const std::string& text, size_t i);

// Whether the whole of `text` is well-formed UTF-8.
bool isValidUtf8(const std::string& text);

}  // namespace ostrel::sys
