#pragma once
// Texts this client did not write itself (answers of the platform, file names of an app folder)
// reach the terminal with their control characters made visible, so a hostile text cannot
// retitle, clear or overwrite the developer's terminal.
#include <string>
#include <string_view>

namespace ostrel::ui {

// `text` with every control character but tab and line feed written as a visible "\xHH" (its
// code in two lower-case hex digits): C0 (U+0000-U+001F), DEL (U+007F) and C1 (U+0080-U+009F,
// whether UTF-8 encoded or a stray 8-bit byte). Everything else, other invalid UTF-8 included,
// is kept as it is.
std::string escapeControlCharacters(std::string_view text);

}  // namespace ostrel::ui
