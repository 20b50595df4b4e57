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
  // Takes the exclusive lock on the file `path`, created with mode 0600 when missing. While
  // another process holds it, calls `onBusy` once (when set) and waits for it. Throws
  // PathError ("open <path>: ...", "lock <path>: ...") when the file cannot be opened or locked.
  static FileLock exclusive(const std::string& path, const std::function<void()>& onBusy = {});

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace ostrel::sys
