#pragma once
// An exclusive advisory lock (flock) on a lock file, held for the life of an object, so that
// processes that change the same file take turns. The lock goes with the descriptor: it is
// released when the object goes away, and also when the process dies in any way.
#include <functional>
#include <string>

#include "sys/unique_fd.hpp"

namespace ostrel::sys {

class FileLock {
 public:
  // Takes the exclusive lock on the file `path`, opened for reading and writing and created
  // with mode 0600 when missing. A file there that this process may not open so (another
  // owner's, a narrow mode, a link) is replaced by a new one, runs doing so at the same time
  // taking turns on a lock of the folder. While another process holds the lock, calls `onBusy`
  // once (when set) and waits for it. Throws Error "the lock file <path> cannot be opened
  // (<why>) nor replaced (<why>)" when the folder forbids replacing such a file, and PathError
  // ("open <path>: ...", "lock <path>: ...") when a missing file cannot be made or the file
  // cannot be opened or locked for another reason.
  static FileLock exclusive(const std::string& path, const std::function<void()>& onBusy = {});

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// flock(fd, operation), retried when a signal that the process handles and survives cuts a wait
// short (no reason to give up); its result.
int lockRetryingInterrupts(int fd, int operation);

}  // namespace ostrel::sys
