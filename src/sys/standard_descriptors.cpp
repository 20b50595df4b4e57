#include "sys/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::sys {

namespace {

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

ClosedStandardDescriptors reopenClosedStandardDescriptors() noexcept {
  ClosedStandardDescriptors closed{isClosed(STDIN_FILENO), isClosed(STDOUT_FILENO),
                                   isClosed(STDERR_FILENO)};
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!isClosed(fd)) continue;
    // open() takes the lowest free descriptor, which is `fd` when those below are open; dup2
    // covers the rest. Children inherit these too (no close-on-exec): they find /dev/null, not a
    // file of ours.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return closed;
}

}  // namespace ostrel::sys
