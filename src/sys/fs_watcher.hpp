#pragma once
// File-system change watching (inotify) and the stop signal that interrupts its blocking waits.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

namespace ostrel::sys {

// A one-way flag other threads can raise to end blocking waits; once raised it stays raised.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Raises the flag; safe to call from any thread, any number of times.
  void request();
  // True once request() was called.
  bool requested() const;
  // Sleeps for `duration` or until the flag is raised; returns true when it was raised.
  bool waitFor(std::chrono::milliseconds duration) const;
  // A descriptor that becomes readable when the flag is raised (for poll()).
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// The system limit behind a failure to create a watcher or to add a path to it.
enum class WatchLimit {
  None,       // some other reason
  Instances,  // inotify instances per user (fs.inotify.max_user_instances)
  Watches,    // inotify watches per user (fs.inotify.max_user_watches)
  OpenFiles,  // open files of this process (ulimit -n)
};

// A watcher failure; what() is the system's reason, limit() the limit that was hit, if any.
class WatchError : public SystemError {
 public:
  WatchError(const std::string& reason, WatchLimit limit) : SystemError(reason), limit_(limit) {}
  WatchLimit limit() const { return limit_; }

 private:
  WatchLimit limit_;
};

// One change: the watched path it was reported on and the name of the entry that changed in it
// (empty for a change of the watched path itself). `overflow`: the queue overflowed and changes
// were dropped, so anything may have changed.
struct WatchChange {
  std::filesystem::path watched;
  std::string name;
  bool overflow = false;
};

// What a wait on a watcher ended with: changes, a failure of the watcher, or a raised stop flag.
struct WatchEvent {
  enum class Kind { Change, Error, Stopped };
  Kind kind = Kind::Change;
  std::string error;                 // the failure text for Kind::Error
  std::vector<WatchChange> changes;  // Kind::Change: the changes read at once
};

// A watch set: a watched folder reports changes of itself and of its direct entries, a watched
// file changes of itself. Creations, writes, removals, moves and attribute changes all count.
// Changes queue up between waits; none is dropped while the watcher lives.
class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
  // Adds `path` to the watch set; returns true when it was not watched before (a path whose
  // watch ended because it was removed counts as new again). Throws WatchError.
  virtual bool add(const std::filesystem::path& path) = 0;
  // Blocks until changes are queued (and returns them), the watcher fails, or `stop` is raised.
  virtual WatchEvent next(const StopSignal& stop) = 0;
  // Drops the changes queued right now without waiting.
  virtual void discardQueued() = 0;
};

// A new inotify watch set (closed when destroyed); throws WatchError naming the limit hit.
std::unique_ptr<FsWatcher> newInotifyWatcher();

}  // namespace ostrel::sys
