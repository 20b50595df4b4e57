#pragma once
// The two checks for control characters in what the client sends, one per use.
#include <string_view>

namespace ostrel::platform {

// Whether `text` holds a byte that may not stand in an HTTP header field: a C0 control other than
// tab (a line break would end the header and start one of the text's choosing) or DEL. Tab and
// bytes above 0x7f are allowed there.
bool holdsByteForbiddenInHeader(std::string_view text);

// Whether `text` holds a control character: C0 (tab and line breaks among them), DEL or C1
// (U+0080 to U+009F, two bytes in UTF-8). None belongs in a host name, an e-mail address or a
// token.
bool holdsControlCharacter(std::string_view text);

}  // namespace ostrel::platform
