#pragma once
// The removal of a file or folder tree through descriptors: each folder is opened without
// following a symbolic link and emptied relative to its descriptor, so a part of the path swapped
// for a link meanwhile cannot send the removal elsewhere, and links are removed, never followed.
// It makes system calls on fixed buffers only, so it is async-signal-safe: the SIGPIPE handler and
// the stop-signal thread use it on the registered temporary paths.
#include <limits.h>

namespace ostrel::sys {

// The first removal that failed: the system call, the path it was made on and its errno.
struct TreeRemovalFailure {
  const char* call = nullptr;  // "unlinkat" or "openat"; null while nothing failed
  int error = 0;
  char path[PATH_MAX] = {};
};

// Removes `path` with everything below it; nothing there is no failure. Returns true when it is
// gone, otherwise false with the first failure in `failure` (when it is not null). Folders deeper
// than 128 levels below `path` are not entered (their removal fails with ELOOP).
bool removeTreeAt(const char* path, TreeRemovalFailure* failure) noexcept;

}  // namespace ostrel::sys
