#pragma once
// Paths to remove when the process is interrupted or its output pipe is gone. Registration
// installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove every registered path and
// then let the signal take its usual course; a signal the process was started with ignored is
// left ignored. The handlers only touch a fixed table and make system calls (unlinkat, openat,
// getdents64, close), so they are async-signal-safe.
#include <signal.h>

#include <string>
#include <thread>
#include <utility>

namespace ostrel::sys {

// What a registered path is removed as.
enum class CleanupKind { File, FolderTree };

// Registers `path` (absolute, shorter than PATH_MAX) for removal on interruption: a file is
// unlinked, a folder tree removed with all it holds. Returns a slot id for
// unregisterCleanupPath, or -1 when the table is full or the path is too long.
int registerCleanupPath(const std::string& path, CleanupKind kind = CleanupKind::File);

// Forgets the slot returned by registerCleanupPath; -1 is ignored.
void unregisterCleanupPath(int slot);

// Number of paths registered right now (for tests).
int registeredCleanupPathCount();

// Removes every registered path; what the signal handlers do before re-raising.
void removeRegisteredPaths() noexcept;

// Signals whose arrival removes the registered paths; blocked while a path is being created
// and registered, so that no interruption falls in between.
void blockCleanupSignals(bool block) noexcept;

// Blocks the signals above on the calling thread for its lifetime (nesting is fine). A thread
// started meanwhile inherits the mask and keeps it, so the handlers (these and the stop-signal
// forwarding of child processes) only ever run on the main thread, which blocks them itself
// around every registration: a handler never meets a slot half written.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() noexcept;
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Starts `function` on a new thread that blocks the signals above for its whole life; every
// thread the client starts is made this way (or under CleanupSignalsBlocked).
template <class Function>
std::thread startThreadWithoutCleanupSignals(Function&& function) {
  CleanupSignalsBlocked blocked;
  return std::thread(std::forward<Function>(function));
}

}  // namespace ostrel::sys
