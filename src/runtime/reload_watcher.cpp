#include "runtime/reload_watcher.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "exit_status.hpp"
#include "runtime/app_config.hpp"
#include "sys/folder_listing.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Whether `path` exists (following links); a failure other than absence throws Error.
bool examine(const fs::path& path) { return existsOrThrow(path.string()); }

// Walks the tree below `path` in lexical order without following links, adding every folder.
// Returns false when the walk had to stop.
bool addFolders(sys::FsWatcher& watcher, const fs::path& path, std::ostream& out,
                WatchAdded& added) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  if (error) {
    out << fmt::format("Could not watch {} for changes\n", path.string());
    return false;
  }
  if (!fs::is_directory(status)) return true;
  // The folder is listed before it is added: an unreadable folder is reported as such and
  // never reaches the watcher.
  std::vector<std::string> names;
  try {
    names = sys::listFolder(path.string());
  } catch (const sys::PathError&) {
    out << fmt::format("Could not watch {} for changes\n", path.string());
    return false;
  }
  try {
    if (watcher.add(path) && !names.empty()) added.unseenContent = true;
  } catch (const sys::WatchError& failure) {
    if (failure.limit() == sys::WatchLimit::Watches) added.watchLimitReached = true;
    out << fmt::format("Could not watch dir {} for changes\n", path.string());
    return false;
  }
  for (const std::string& name : names) {
    if (!addFolders(watcher, path / name, out, added)) return false;
  }
  return true;
}

// Brings the watch set up to date with the app folder: the folder itself, the app's code
// (`app`, else `app.py`) and `manifest`. Watches of paths that went away ended by themselves.
WatchAdded watchAppPaths(sys::FsWatcher& watcher, const fs::path& appDir, std::ostream& out) {
  WatchAdded added;
  auto merge = [&added](WatchAdded more) {
    added.unseenContent |= more.unseenContent;
    added.watchLimitReached |= more.watchLimitReached;
  };
  try {
    watcher.add(appDir);
  } catch (const sys::WatchError& failure) {
    if (failure.limit() == sys::WatchLimit::Watches) added.watchLimitReached = true;
    out << fmt::format("Could not watch '{}' for changes\n", appDir.string());
  }
  if (examine(appDir / "app")) {
    merge(addToWatchRecursive(watcher, appDir / "app", out));
  } else if (examine(appDir / "app.py")) {
    merge(addToWatchRecursive(watcher, appDir / "app.py", out));
  }
  if (examine(appDir / "manifest")) merge(addToWatchRecursive(watcher, appDir / "manifest", out));
  out << std::flush;
  return added;
}

// Waits for the first code change; returns the event that ended the wait.
sys::WatchEvent nextCodeChange(sys::FsWatcher& watcher, const fs::path& appDir,
                               const sys::StopSignal& stop) {
  while (true) {
    sys::WatchEvent event = watcher.next(stop);
    if (event.kind != sys::WatchEvent::Kind::Change) return event;
    for (const auto& change : event.changes) {
      if (isCodeChange(change, appDir)) return event;
    }
  }
}

// Raises the reload signal; a failure is printed and the watcher goes on. The changes queued
// until now happened before the signal, so the reload it starts covers them.
void raiseSignal(sys::FsWatcher& watcher, const std::function<void()>& signal, std::ostream& out) {
  watcher.discardQueued();
  try {
    signal();
  } catch (const Error& error) {
    out << error.what() << std::endl;
  }
}

std::unique_ptr<sys::FsWatcher> makeWatcher(const ReloadWatcherOptions& options) {
  try {
    return options.newWatcher();
  } catch (const sys::WatchError& error) {
    throw WatcherCreationError(watcherCreationText(error));
  } catch (const Error& error) {
    throw WatcherCreationError(error.what());
  }
}

}  // namespace

void realSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {

// Puts an empty regular file in the place of `file` with one rename, so that the name never
// stands for nothing (a link in its place is replaced, never followed). A folder in the way must
// go first: nothing but a folder can be renamed over one.
bool replaceWithEmptyFile(const fs::path& file) {
  static std::atomic<unsigned> serial{0};
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(file.c_str()) != 0) {
    return false;
  }
  const fs::path temporary = file.parent_path() / fmt::format(".{}-{}-{}", file.filename().string(),
                                                              ::getpid(), serial.fetch_add(1));
  sys::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return false;
  fd.reset();
  if (::rename(temporary.c_str(), file.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

// One attempt at creating or truncating `file` as a regular file, never through a link. A
// regular file is truncated in place (whoever watches it keeps watching the same file);
// anything else in its place (a link planted by app code, a fifo, a folder) is replaced.
bool writeRegularFile(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return replaceWithEmptyFile(file);
  sys::UniqueFd fd(
      ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  // Replaced by something else between the look and the open (ELOOP: a link).
  if (fd || errno == ELOOP) return replaceWithEmptyFile(file);
  return false;
}

}  // namespace

void writeReloadSignal(const fs::path& signalsDir, const SleepFunction& sleep) {
  const fs::path file = signalsDir / "reload";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (writeRegularFile(file)) return;
    sleep(std::chrono::seconds(attempt));
  }
  throw Error("could not create reload file");
}

WatchAdded addToWatchRecursive(sys::FsWatcher& watcher, const fs::path& path, std::ostream& out) {
  WatchAdded added;
  if (!addFolders(watcher, path, out, added)) {
    out << fmt::format("Unable to walk filepath '{}'\n", path.string());
  }
  try {
    watcher.add(path);
  } catch (const sys::WatchError& failure) {
    if (failure.limit() == sys::WatchLimit::Watches) added.watchLimitReached = true;
    out << fmt::format("Could not watch '{}' for changes\n", path.string());
  }
  return added;
}

bool isCodeChange(const sys::WatchChange& change, const fs::path& appDir) {
  if (change.overflow || change.watched != appDir) return true;
  if (change.name == "app" || change.name == "manifest") return true;
  if (change.name != "app.py") return false;
  // app.py is the app's code only in an app without the package folder `app`.
  std::error_code error;
  return !fs::exists(appDir / "app", error);
}

std::string watcherCreationText(const sys::WatchError& error) {
  std::string reason = error.what();
  switch (error.limit()) {
    case sys::WatchLimit::Instances:
      return reason +
             ": the limit of inotify instances per user (fs.inotify.max_user_instances) is "
             "reached; close programs that watch files or raise the limit, e.g. with 'sudo sysctl "
             "fs.inotify.max_user_instances=1024'";
    case sys::WatchLimit::OpenFiles:
      return reason +
             ": the limit of open files of this process is reached; raise it with 'ulimit -n' "
             "before starting the app";
    case sys::WatchLimit::Watches:
      return reason +
             ": the limit of inotify watches per user (fs.inotify.max_user_watches) is reached; "
             "raise it, e.g. with 'sudo sysctl fs.inotify.max_user_watches=524288'";
    case sys::WatchLimit::None:
      break;
  }
  return reason;
}

std::string watchLimitWarning() {
  return "WARNING: the limit of inotify watches per user (fs.inotify.max_user_watches) is "
         "reached: changes in the folders that could not be watched do not reload the app. "
         "Raise it, e.g. with 'sudo sysctl fs.inotify.max_user_watches=524288'.";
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
  std::ostream& out = *options.out;
  std::ostream& err = *options.err;
  std::unique_ptr<sys::FsWatcher> watcher;
  bool limitWarned = false;
  while (!stop.requested()) {
    // The first walk of a watcher only sets it up; later walks find folders that appeared.
    const bool fresh = !watcher;
    if (fresh) watcher = makeWatcher(options);
    if (options.awaitPause ? options.awaitPause(stop) : stop.waitFor(options.pause)) return;
    WatchAdded added = watchAppPaths(*watcher, appDir, out);
    if (added.watchLimitReached && !limitWarned) {
      out << watchLimitWarning() << std::endl;
      limitWarned = true;
    }
    if (added.unseenContent && !fresh) {
      raiseSignal(*watcher, signal, out);
      continue;
    }
    sys::WatchEvent event = nextCodeChange(*watcher, appDir, stop);
    switch (event.kind) {
      case sys::WatchEvent::Kind::Change:
        raiseSignal(*watcher, signal, out);
        break;
      case sys::WatchEvent::Kind::Error:
        // The next cycle starts with a fresh watcher.
        err << logLine("error: " + event.error) << std::endl;
        watcher.reset();
        break;
      case sys::WatchEvent::Kind::Stopped:
        return;
    }
  }
}

std::string logLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(stamp) + " " + text;
}

BackgroundReloadWatcher::BackgroundReloadWatcher(
    fs::path appDir, fs::path signalsDir, std::function<void()> stopApp, std::ostream& out,
    std::ostream& err, std::function<std::unique_ptr<sys::FsWatcher>()> newWatcher)
    : stopApp_(std::move(stopApp)) {
  thread_ = std::thread([this, appDir = std::move(appDir), signalsDir = std::move(signalsDir), &out,
                         &err, newWatcher = std::move(newWatcher)] {
    ReloadWatcherOptions options;
    options.newWatcher = newWatcher;
    options.out = &out;
    options.err = &err;
    try {
      monitorFileForReload(appDir, signalsDir, stop_, options);
    } catch (const WatcherCreationError& error) {
      out << std::flush;
      err << logLine(error.what()) << std::endl;
      fail(std::make_exception_ptr(ExitStatus{1}));
    } catch (const std::exception&) {
      fail(std::current_exception());
    }
  });
}

void BackgroundReloadWatcher::fail(std::exception_ptr failure) {
  // The failure is recorded before the app is stopped: the main thread looks for it as soon as
  // the app has ended, and an app stopped first could end before the failure is there to see,
  // so the run would end with status 0 as if the app had simply exited.
  failure_ = std::move(failure);
  failed_ = true;
  do {
    if (stopApp_) stopApp_();
  } while (!stop_.waitFor(std::chrono::milliseconds(100)));
}

void BackgroundReloadWatcher::throwIfFailed() const {
  if (failed_) std::rethrow_exception(failure_);
}

BackgroundReloadWatcher::~BackgroundReloadWatcher() {
  stop_.request();
  thread_.join();
}

}  // namespace ostrel::runtime
