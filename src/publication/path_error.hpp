#pragma once
// Error texts for failed file-system calls, in the form "<operation> <path>: <reason>".
#include <string>

#include "error.hpp"

namespace ostrel::publication {

// Error for `operation` (such as "open" or "stat") on `path` that failed with errno `code`.
Error pathError(const std::string& operation, const std::string& path, int code);

}  // namespace ostrel::publication
