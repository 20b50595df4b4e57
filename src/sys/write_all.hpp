#pragma once
// Writing a whole buffer to a file descriptor.
#include <string_view>

namespace ostrel::sys {

// Writes all of `bytes` to `fd`, going on after short writes and after writes interrupted by a
// signal (EINTR). Returns 0, or the errno of the write that failed (ENOSPC when a write took
// no byte at all).
[[nodiscard]] int writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace ostrel::sys
