#pragma once
// The reload watcher of a running app: watches the app's code and manifest and raises the reload
// signal (the file `reload` in the signals folder) once per watch cycle on the first change.
// One watch set serves the whole run, so changes made between cycles queue up and start the
// next cycle's signal: the last change of a burst is always signalled.
#include <chrono>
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
// anything but a regular file in its place (a link, a fifo, a folder) is removed and a regular
// file created. Up to three attempts, sleeping 1, 2 and 3 seconds after the failed ones. Throws
// Error("could not create reload file").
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
  std::ostream* out = nullptr;  // printed lines; nullptr means std::cout
  std::ostream* err = nullptr;  // log lines; nullptr means std::cerr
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
                          const ReloadWatcherOptions& options = {});

// The standard log line: "YYYY/MM/DD hh:mm:ss " followed by `text` (local time).
std::string logLine(const std::string& text);

// How a fatal failure of the background watcher ends the process; it must not return.
using WatcherFatalHandler = std::function<void(const std::exception& error)>;

// Runs monitorFileForReload on a thread of its own for the lifetime of this object; the destructor
// stops and joins it. A watcher creation failure is logged on standard error and ends the process
// with status 1; any other failure goes to `onFatal`. `beforeExit` runs first in both cases (the
// start command stops the app's child there so that it is not orphaned).
class BackgroundReloadWatcher {
 public:
  BackgroundReloadWatcher(std::filesystem::path appDir, std::filesystem::path signalsDir,
                          std::function<void()> beforeExit, WatcherFatalHandler onFatal);
  ~BackgroundReloadWatcher();
  BackgroundReloadWatcher(const BackgroundReloadWatcher&) = delete;
  BackgroundReloadWatcher& operator=(const BackgroundReloadWatcher&) = delete;

 private:
  sys::StopSignal stop_;
  std::thread thread_;
};

}  // namespace ostrel::runtime
