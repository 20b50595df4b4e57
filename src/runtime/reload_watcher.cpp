#include "runtime/reload_watcher.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <vector>

#include "runtime/app_config.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Whether `path` exists (following links); a failure other than absence throws Error.
bool examine(const fs::path& path) { return existsOrThrow(path.string()); }

// Walks the tree below `path` in lexical order without following links, adding every folder.
// Returns false when the walk had to stop.
bool addFolders(sys::FsWatcher& watcher, const fs::path& path, std::ostream& out) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  if (error) {
    out << fmt::format("Could not watch {} for changes\n", path.string());
    return false;
  }
  if (!fs::is_directory(status)) return true;
  // The folder is listed before it is added: an unreadable folder is reported as such and
  // never reaches the watcher.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    out << fmt::format("Could not watch {} for changes\n", path.string());
    return false;
  }
  try {
    watcher.add(path);
  } catch (const Error&) {
    out << fmt::format("Could not watch dir {} for changes\n", path.string());
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    if (!addFolders(watcher, entry, out)) return false;
  }
  return true;
}

// Adds the app's code (`app`, else `app.py`) and `manifest` to the watcher.
void watchAppPaths(sys::FsWatcher& watcher, const fs::path& appDir, std::ostream& out) {
  if (examine(appDir / "app")) {
    addToWatchRecursive(watcher, appDir / "app", out);
  } else if (examine(appDir / "app.py")) {
    addToWatchRecursive(watcher, appDir / "app.py", out);
  }
  if (examine(appDir / "manifest")) addToWatchRecursive(watcher, appDir / "manifest", out);
  out << std::flush;
}

// One watch cycle; returns when it raised (or failed to raise) the signal, when the watcher
// failed, or when `stop` was raised.
void runWatchCycle(const fs::path& appDir, const sys::StopSignal& stop,
                   const ReloadWatcherOptions& options, const std::function<void()>& signal) {
  std::ostream& out = options.out ? *options.out : std::cout;
  std::ostream& err = options.err ? *options.err : std::cerr;
  std::unique_ptr<sys::FsWatcher> watcher;
  try {
    watcher = options.newWatcher();
  } catch (const Error& error) {
    throw WatcherCreationError(error.what());
  }
  if (stop.waitFor(options.pause)) return;
  watchAppPaths(*watcher, appDir, out);
  auto event = watcher->next(stop);
  switch (event.kind) {
    case sys::WatchEvent::Kind::Change:
      try {
        signal();
      } catch (const Error& error) {
        out << error.what() << std::endl;
      }
      break;
    case sys::WatchEvent::Kind::Error:
      // The watcher is dropped with this cycle; the next cycle starts with a fresh one.
      err << logLine("error: " + event.error) << std::endl;
      break;
    case sys::WatchEvent::Kind::Stopped:
      break;
  }
}

}  // namespace

void realSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void writeReloadSignal(const fs::path& signalsDir, const SleepFunction& sleep) {
  const fs::path file = signalsDir / "reload";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    sleep(std::chrono::seconds(attempt));
  }
  throw Error("could not create reload file");
}

void addToWatchRecursive(sys::FsWatcher& watcher, const fs::path& path, std::ostream& out) {
  if (!addFolders(watcher, path, out)) {
    out << fmt::format("Unable to walk filepath '{}'\n", path.string());
  }
  try {
    watcher.add(path);
  } catch (const Error&) {
    out << fmt::format("Could not watch '{}' for changes\n", path.string());
  }
}

void monitorFileForReload(const fs::path& appDir, const fs::path& signalsDir,
                          const sys::StopSignal& stop, const ReloadWatcherOptions& options) {
  auto signal = options.signal;
  if (!signal) {
    // Waits between attempts end early when the watcher is stopped.
    signal = [&signalsDir, &stop] {
      writeReloadSignal(signalsDir, [&stop](std::chrono::milliseconds d) { stop.waitFor(d); });
    };
  }
  while (!stop.requested()) runWatchCycle(appDir, stop, options, signal);
}

std::string logLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(stamp) + " " + text;
}

BackgroundReloadWatcher::BackgroundReloadWatcher(fs::path appDir, fs::path signalsDir,
                                                 std::function<void()> beforeExit,
                                                 WatcherFatalHandler onFatal) {
  thread_ = std::thread([this, appDir = std::move(appDir), signalsDir = std::move(signalsDir),
                         beforeExit = std::move(beforeExit), onFatal = std::move(onFatal)] {
    try {
      monitorFileForReload(appDir, signalsDir, stop_);
    } catch (const WatcherCreationError& error) {
      if (beforeExit) beforeExit();
      std::cout << std::flush;
      std::cerr << logLine(error.what()) << std::endl;
      std::quick_exit(1);
    } catch (const std::exception& error) {
      if (beforeExit) beforeExit();
      onFatal(error);
      std::quick_exit(1);
    }
  });
}

BackgroundReloadWatcher::~BackgroundReloadWatcher() {
  stop_.request();
  thread_.join();
}

}  // namespace ostrel::runtime
