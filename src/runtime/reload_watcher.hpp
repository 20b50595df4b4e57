#pragma once
// The reload watcher of a running app: watches the app's code and manifest and raises the reload
// signal (the file `reload` in the signals folder) once per watch cycle on the first change.
// One watch set serves the whole run, so changes made between cycles queue up and start the
// next cycle's signal: the last change of a burst is always signalled.
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <thread>

#include "error.hpp"
#include "sys/fs_watcher.hpp"

namespace ostrel::runtime {

using SleepFunction = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread for the given time.
void realSleep(std::chrono::milliseconds duration);

// Creates or truncates `signalsDir`/reload (bits 0666) without following a symbolic link there;
// anything but a regular file in its place (a link, a fifo, a folder) is replaced by a new empty
// file renamed into place, so the name always holds a regular file. Up to three attempts, sleeping
// 1, 2 and 3 seconds after the failed ones. Throws Error("could not create reload file").
void writeReloadSignal(const std::filesystem::path& signalsDir,
                       const SleepFunction& sleep = realSleep);

// What addToWatchRecursive did besides adding.
struct WatchAdded {
  // A folder with entries in it became watched: its content may have changed unseen.
  bool unseenContent = false;
  // A folder could not be added because the user's limit of inotify watches is reached.
  bool watchLimitReached = false;
};

// Adds `path` and, for a folder, every folder below it to `watcher` (symbolic links are not
// followed). Problems are printed as lines on `out` and never stop the caller.
WatchAdded addToWatchRecursive(sys::FsWatcher& watcher, const std::filesystem::path& path,
                               std::ostream& out);

// Whether a change the watcher reported concerns the app's code or manifest: anything inside the
// watched trees, and, in the app folder itself, only the entries `app`, `manifest` and (when
// there is no `app`) `app.py` appearing, changing or going away.
bool isCodeChange(const sys::WatchChange& change, const std::filesystem::path& appDir);

// The text of a watcher creation failure: the system's reason and, when a limit was hit, which
// one and how to raise it.
std::string watcherCreationText(const sys::WatchError& error);

// The warning printed once per run when a folder could not be watched for the watch limit.
std::string watchLimitWarning();

// Thrown when no file-system watcher can be created; what() is the system's reason.
class WatcherCreationError : public Error {
 public:
  using Error::Error;
};

// Collaborators of the watch cycles, replaceable in tests.
struct ReloadWatcherOptions {
  // Made once for the run, and once more after the watcher failed.
  std::function<std::unique_ptr<sys::FsWatcher>()> newWatcher = sys::newInotifyWatcher;
  // Raises the reload signal; empty means writeReloadSignal on the signals folder.
  std::function<void()> signal;
  std::chrono::milliseconds pause{500};
  // Waits out the pause at the start of a cycle; true when the stop came meanwhile. Empty means
  // waiting `pause` on the stop signal.
  std::function<bool(const sys::StopSignal& stop)> awaitPause;
  std::ostream* out = nullptr;  // printed lines; set by the caller
  std::ostream* err = nullptr;  // log lines; set by the caller
};

// Runs watch cycles over `appDir` (absolute) until `stop` is raised, with one watcher for the run:
// each cycle pauses, watches the app folder itself (for `app`, `app.py` and `manifest` coming and
// going), `app` (or else `app.py`) and `manifest` recursively, and on the first code change
// raises the reload signal once; changes made meanwhile start the next cycle's signal, and so
// does a folder with content that became watched only now. A watcher failure is logged and a
// fresh watcher made. Throws WatcherCreationError (what(): watcherCreationText) when a watcher
// cannot be made and Error when examining `app`, `app.py` or `manifest` fails for another
// reason than absence.
void monitorFileForReload(const std::filesystem::path& appDir,
                          const std::filesystem::path& signalsDir, const sys::StopSignal& stop,
                          const ReloadWatcherOptions& options);

// The standard log line: "YYYY/MM/DD hh:mm:ss " followed by `text` (local time).
std::string logLine(const std::string& text);

// Runs monitorFileForReload on a thread of its own for the lifetime of this object (lines to
// `out`, log lines to `err`, watchers made by `newWatcher`); the destructor stops and joins it.
// When the watcher fails, the thread records the failure and then calls `stopApp` (the start
// command stops the app's child there), and keeps calling it every 100 ms until this object
// ends, so that an app started just after the failure ends too; a watcher creation failure is
// also logged on `err` at once. The owner calls throwIfFailed once the app has ended, so the
// failure ends the run through the normal error path.
class BackgroundReloadWatcher {
 public:
  BackgroundReloadWatcher(
      std::filesystem::path appDir, std::filesystem::path signalsDir, std::function<void()> stopApp,
      std::ostream& out, std::ostream& err,
      std::function<std::unique_ptr<sys::FsWatcher>()> newWatcher = sys::newInotifyWatcher);
  ~BackgroundReloadWatcher();
  BackgroundReloadWatcher(const BackgroundReloadWatcher&) = delete;
  BackgroundReloadWatcher& operator=(const BackgroundReloadWatcher&) = delete;

  // Nothing while the watcher runs; after its failure throws ExitStatus{1} for a creation failure
  // (already logged) or the failure itself.
  void throwIfFailed() const;

 private:
  void fail(std::exception_ptr failure);

  sys::StopSignal stop_;
  std::function<void()> stopApp_;
  std::exception_ptr failure_;  // written once by the thread before failed_ is raised
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace ostrel::runtime
