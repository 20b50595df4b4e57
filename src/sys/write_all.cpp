#include "sys/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel::sys {

int writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // write() taking nothing of a non-empty buffer would repeat forever: a full device.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace ostrel::sys
