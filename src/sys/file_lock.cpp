#include "sys/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "sys/system_error.hpp"

namespace ostrel::sys {

namespace {

// flock waits for the holder; a signal that the process handles and survives cuts the wait
// short, which is no reason to give up.
int lockRetryingInterrupts(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

FileLock FileLock::exclusive(const std::string& path, const std::function<void()>& onBusy) {
  // O_NOFOLLOW: a link planted at the lock file must not make us create or truncate its target.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    int openError = errno;
    // A lock file that we may only read still locks (flock needs no write permission).
    if (openError == EACCES) fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) throw pathError("open", path, openError);
  }

  if (lockRetryingInterrupts(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(fd));
  if (errno != EWOULDBLOCK) throw pathError("lock", path, errno);
  if (onBusy) onBusy();
  if (lockRetryingInterrupts(fd.get(), LOCK_EX) != 0) throw pathError("lock", path, errno);
  return FileLock(std::move(fd));
}

}  // namespace ostrel::sys
