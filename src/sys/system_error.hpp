#pragma once
// The texts of system errors as this program writes them: the C library's message with its
// first letter in lower case, after "<operation> <path>: ".
#include <string>

#include "error.hpp"

namespace ostrel::sys {

// strerror(`code`) with its first letter in lower case, e.g. "no such file or directory".
std::string errnoText(int code);

// `text` with its first letter in lower case (e.g. a signal's description).
std::string lowerFirst(std::string text);

// Error "<operation> <path>: <errnoText(code)>", e.g. "open /a/b: permission denied".
Error pathError(const std::string& operation, const std::string& path, int code);

}  // namespace ostrel::sys
