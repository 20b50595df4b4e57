#pragma once
// File-system change watching (inotify) and the stop signal that interrupts its blocking waits.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace ostrel::sys {

// A one-way flag other threads can raise to end blocking waits; once raised it stays raised.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Raises the flag; safe to call from any thread, any number of times.
  void request();
  // True once request() was called.
  bool requested() const;
  // Sleeps for `duration` or until the flag is raised; returns true when it was raised.
  bool waitFor(std::chrono::milliseconds duration) const;
  // A descriptor that becomes readable when the flag is raised (for poll()).
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// What a wait on a watcher ended with: a change, a failure of the watcher, or a raised stop flag.
struct WatchEvent {
  enum class Kind { Change, Error, Stopped };
  Kind kind = Kind::Change;
  std::string error;  // the failure text for Kind::Error
};

// A watch set: a watched folder reports changes of itself and of its direct entries, a watched
// file changes of itself. Creations, writes, removals, moves and attribute changes all count.
class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
  // Adds `path` to the watch set; throws Error with the system's reason when that fails.
  virtual void add(const std::filesystem::path& path) = 0;
  // Blocks until the first change, a failure of the watcher, or `stop` being raised.
  virtual WatchEvent next(const StopSignal& stop) = 0;
};

// A new inotify watch set (closed when destroyed); throws Error with the system's reason.
std::unique_ptr<FsWatcher> newInotifyWatcher();

}  // namespace ostrel::sys
