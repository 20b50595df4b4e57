#pragma once
// The single fatal-error exit of the program.
#include <exception>
#include <iosfwd>

namespace ostrel::cli {

// Prints "Exiting because of an error: " and the text of `error` as one line to `out` and
// gives the exit status 1, which Execute's top-level catch returns once the stack has unwound
// (so every RAII guard has cleaned up). Handlers do not call it: they throw ostrel::Error.
int handleUnrecoverableError(const std::exception& error, std::ostream& out);

}  // namespace ostrel::cli
