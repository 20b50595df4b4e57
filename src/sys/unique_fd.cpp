#include "sys/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel::sys {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) noexcept {
  // Callers often still have to read the errno of an earlier failure.
  const int saved = errno;
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
  errno = saved;
}

int UniqueFd::close() noexcept {
  if (fd_ < 0) return 0;
  return ::close(release());
}

}  // namespace ostrel::sys
