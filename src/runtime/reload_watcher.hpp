#pragma once
// The reload watcher of a running app: watches the app's code and manifest and raises the reload
// signal (the file `reload` in the signals folder) once per watch cycle on the first change.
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

// Creates or truncates `signalsDir`/reload (bits 0666); up to three attempts, sleeping 1, 2 and
// 3 seconds after the failed ones. Throws Error("could not create reload file").
void writeReloadSignal(const std::filesystem::path& signalsDir,
                       const SleepFunction& sleep = realSleep);

// Adds `path` and, for a folder, every folder below it to `watcher` (symbolic links are not
// followed). Problems are printed as lines on `out` and never stop the caller.
void addToWatchRecursive(sys::FsWatcher& watcher, const std::filesystem::path& path,
                         std::ostream& out);

// Thrown when no file-system watcher can be created; what() is the system's reason.
class WatcherCreationError : public Error {
 public:
  using Error::Error;
};

// Collaborators of the watch cycles, replaceable in tests.
struct ReloadWatcherOptions {
  std::function<std::unique_ptr<sys::FsWatcher>()> newWatcher = sys::newInotifyWatcher;
  // Raises the reload signal; empty means writeReloadSignal on the signals folder.
  std::function<void()> signal;
  std::chrono::milliseconds pause{500};
  std::ostream* out = nullptr;  // printed lines; nullptr means std::cout
  std::ostream* err = nullptr;  // log lines; nullptr means std::cerr
};

// Runs watch cycles over `appDir` (absolute) until `stop` is raised: each cycle creates a watcher,
// pauses, watches `app` (or else `app.py`) and `manifest` recursively, and on the first change
// raises the reload signal once. A watcher failure is logged and a fresh cycle begins.
// Throws WatcherCreationError when a watcher cannot be created and Error when examining `app`,
// `app.py` or `manifest` fails for another reason than absence.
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
