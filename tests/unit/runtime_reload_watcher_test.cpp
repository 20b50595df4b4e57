#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "exit_status.hpp"
#include "runtime/reload_watcher.hpp"
#include "sys/unique_fd.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::Error;
using ostrel::runtime::addToWatchRecursive;
using ostrel::runtime::monitorFileForReload;
using ostrel::runtime::ReloadWatcherOptions;
using ostrel::runtime::WatcherCreationError;
using ostrel::runtime::writeReloadSignal;
using ostrel::sys::FsWatcher;
using ostrel::sys::StopSignal;
using ostrel::sys::WatchEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

using ostrel::testing::TempFolder;

void writeFile(const fs::path& path, const std::string& text = "x = 1\n") {
  std::ofstream(path) << text;
}

// Counts what the watch cycles do, so a test can wait for a cycle to be watching or for a signal,
// and holds the pauses of a test that decides itself when the next cycle begins.
struct Observer {
  std::mutex mutex;
  std::condition_variable changed;
  int watching = 0;  // calls of the watcher's `next`: a cycle waits for a change
  int signals = 0;
  int watchersMade = 0;
  std::vector<std::chrono::steady_clock::time_point> signalTimes;
  // The names of the changes handed to the cycles, each with the count of `watching` then.
  std::vector<std::pair<std::string, int>> handedOut;
  int pausesBegun = 0;
  int pausesEnded = 0;
  bool pausesOpen = false;  // the test is over: no pause waits any more

  // Whether the cycle was handed the change of `name` and asked for the next one after it.
  bool handled(const std::string& name) const {
    return std::any_of(handedOut.begin(), handedOut.end(), [&](const auto& given) {
      return given.first == name && watching > given.second;
    });
  }

  template <typename Predicate>
  bool waitUntil(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return predicate(*this); });
  }
  void bump(int Observer::*counter) {
    {
      std::lock_guard lock(mutex);
      ++(this->*counter);
    }
    changed.notify_all();
  }
};

// Passes everything to a real inotify watcher and tells the observer when a cycle starts waiting.
class ObservedWatcher : public FsWatcher {
 public:
  ObservedWatcher(Observer& observer)
      : observer_(observer), real_(ostrel::sys::newInotifyWatcher()) {}
  bool add(const fs::path& path) override { return real_->add(path); }
  WatchEvent next(const StopSignal& stop) override {
    observer_.bump(&Observer::watching);
    WatchEvent event = real_->next(stop);
    {
      std::lock_guard lock(observer_.mutex);
      for (const auto& change : event.changes) {
        observer_.handedOut.emplace_back(change.name, observer_.watching);
      }
    }
    return event;
  }
  void discardQueued() override { real_->discardQueued(); }

 private:
  Observer& observer_;
  std::unique_ptr<FsWatcher> real_;
};

// Runs the watcher over a temporary app folder on a thread of its own.
class ReloadWatcherCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = root_ / "bridge";
    signals_ = root_ / "signals";
    fs::create_directories(app_);
    fs::create_directories(signals_);
  }
  void TearDown() override { stopWatcher(); }

  void useTestOptions() {
    options_.pause = 20ms;
    options_.out = &out_;
    options_.err = &err_;
  }
  // With `gated`, each pause lasts until the test ends it with endPause.
  void startWatcher(std::chrono::milliseconds pause = 20ms, bool gated = false) {
    useTestOptions();
    options_.pause = pause;
    if (gated) {
      options_.awaitPause = [this](const StopSignal& stop) {
        std::unique_lock lock(observer_.mutex);
        const int pause = ++observer_.pausesBegun;
        observer_.changed.notify_all();
        observer_.changed.wait(
            lock, [&] { return observer_.pausesEnded >= pause || observer_.pausesOpen; });
        return stop.requested();
      };
    }
    options_.newWatcher = [this] {
      observer_.bump(&Observer::watchersMade);
      return std::make_unique<ObservedWatcher>(observer_);
    };
    options_.signal = [this] {
      {
        std::lock_guard lock(observer_.mutex);
        observer_.signalTimes.push_back(std::chrono::steady_clock::now());
      }
      observer_.bump(&Observer::signals);
    };
    thread_ = std::thread([this] { monitorFileForReload(app_, signals_, stop_, options_); });
  }
  void stopWatcher() {
    stop_.request();
    {
      std::lock_guard lock(observer_.mutex);
      observer_.pausesOpen = true;
    }
    observer_.changed.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void endPause() {
    {
      std::lock_guard lock(observer_.mutex);
      ++observer_.pausesEnded;
    }
    observer_.changed.notify_all();
  }
  // Writes `name` in the app folder, a change the cycles look at and ignore, and waits until the
  // watching cycle has handled it (and so every change made before it) or, when `orPause` is
  // given, until that pause has begun. Returns whether the change was handled.
  bool ignoredChangeHandled(const std::string& name, int orPause = 0) {
    writeFile(app_ / name);
    bool handled = false;
    observer_.waitUntil([&](Observer& o) {
      handled = o.handled(name);
      return handled || (orPause > 0 && o.pausesBegun >= orPause);
    });
    return handled;
  }
  // Waits until watch cycle number `cycle` (from 1) has its paths added.
  void awaitWatching(int cycle) {
    ASSERT_TRUE(observer_.waitUntil([cycle](Observer& o) { return o.watching >= cycle; }));
  }
  void awaitSignals(int count) {
    ASSERT_TRUE(observer_.waitUntil([count](Observer& o) { return o.signals >= count; }));
  }
  int signals() {
    std::lock_guard lock(observer_.mutex);
    return observer_.signals;
  }
  // Waits until the watcher, done with everything so far, waits for a change again.
  void awaitNextWatching() {
    int cycles = 0;
    {
      std::lock_guard lock(observer_.mutex);
      cycles = observer_.watching;
    }
    awaitWatching(cycles + 1);
  }
  // Saves `file` and waits for a signal raised after the save.
  void saveAndAwaitSignal(const fs::path& file, const std::string& text = "saved = 1\n") {
    const auto saved = std::chrono::steady_clock::now();
    writeFile(file, text);
    ASSERT_TRUE(observer_.waitUntil([saved](Observer& o) {
      return !o.signalTimes.empty() && o.signalTimes.back() > saved;
    })) << "no signal after saving "
        << file;
  }
  // A change nothing watches must not signal: after it, a change of `watched` gives exactly one.
  void expectIgnoredThenOneSignal(const std::function<void()>& ignored, const fs::path& watched) {
    awaitWatching(1);
    ignored();
    EXPECT_TRUE(ignoredChangeHandled("notes.txt"));
    EXPECT_EQ(signals(), 0);
    writeFile(watched);
    awaitSignals(1);
    awaitWatching(2);
    EXPECT_EQ(signals(), 1);
  }

  TempFolder folder_;
  const fs::path root_ = folder_.path();
  fs::path app_, signals_;
  Observer observer_;
  ReloadWatcherOptions options_;
  std::ostringstream out_, err_;
  StopSignal stop_;
  std::thread thread_;
};

// A burst of saves gives one signal at its first change and one more for the changes that
// arrived while the signal was raised and the next cycle paused: the last save is never lost.
TEST_F(ReloadWatcherCycles, BurstOfSavesIsSignalledAtItsStartAndAfterItsLastSave) {
  fs::create_directories(app_ / "app" / "pages");
  startWatcher(500ms, true);
  endPause();
  awaitWatching(1);
  for (int i = 0; i < 1000; ++i) {
    writeFile(app_ / "app" / "pages" / ("module" + std::to_string(i) + ".py"));
  }
  const auto lastSave = std::chrono::steady_clock::now();
  // Each signal ends a cycle; the next one begins when the pause after the signal is ended.
  int pause = 2;
  for (;; ++pause) {
    ASSERT_TRUE(observer_.waitUntil([pause](Observer& o) { return o.pausesBegun >= pause; }));
    {
      std::lock_guard lock(observer_.mutex);
      if (!observer_.signalTimes.empty() && observer_.signalTimes.back() > lastSave) break;
    }
    endPause();
  }
  // Quiet cycles: one may still signal the saves queued before the last signal, then nothing.
  endPause();
  if (!ignoredChangeHandled("quiet.txt", pause + 1)) {
    endPause();
    EXPECT_TRUE(ignoredChangeHandled("quieter.txt"));
  }
  std::lock_guard lock(observer_.mutex);
  EXPECT_GE(observer_.signals, 2);
  EXPECT_LE(observer_.signals, 4);
}

TEST_F(ReloadWatcherCycles, SaveDuringThePauseStartsTheNextSignal) {
  fs::create_directories(app_ / "app");
  startWatcher(400ms);
  awaitWatching(1);
  writeFile(app_ / "app" / "first.py");
  awaitSignals(1);
  // The cycle now pauses before it watches again: this save falls into the pause.
  writeFile(app_ / "app" / "second.py");
  awaitSignals(2);
  awaitWatching(3);
  EXPECT_EQ(signals(), 2);
}

// Removing and restoring the code or the manifest (a branch switch, `git stash`) keeps reloading.
// Each step waits for a signal raised after it, then for the watcher to wait again, so that the
// last save can only be seen through the watches of the restored paths. The pause is long enough
// for the test to read the cycle count before the next cycle begins.
TEST_F(ReloadWatcherCycles, RestoredModuleAndManifestAreWatchedAgain) {
  fs::create_directories(app_ / "manifest");
  writeFile(app_ / "app.py");
  startWatcher(200ms);
  awaitWatching(1);
  fs::remove(app_ / "app.py");
  awaitSignals(1);
  saveAndAwaitSignal(app_ / "app.py", "restored = True\n");
  awaitNextWatching();
  saveAndAwaitSignal(app_ / "app.py", "edited = True\n");
  awaitNextWatching();

  const auto removed = std::chrono::steady_clock::now();
  fs::remove_all(app_ / "manifest");
  fs::create_directories(app_ / "manifest" / "translations");
  ASSERT_TRUE(observer_.waitUntil(
      [removed](Observer& o) { return !o.signalTimes.empty() && o.signalTimes.back() > removed; }));
  awaitNextWatching();
  saveAndAwaitSignal(app_ / "manifest" / "translations" / "en.json", "{}");
}

TEST_F(ReloadWatcherCycles, RestoredPackageFolderIsWatchedAgain) {
  fs::create_directories(app_ / "app" / "pages");
  startWatcher(200ms);
  awaitWatching(1);
  fs::rename(app_ / "app", root_ / "stashed");
  awaitSignals(1);
  fs::rename(root_ / "stashed", app_ / "app");
  awaitSignals(2);
  awaitNextWatching();
  saveAndAwaitSignal(app_ / "app" / "pages" / "view.py");
}

// Files written into a new folder before the folder is watched are not lost.
TEST_F(ReloadWatcherCycles, FolderCreatedWithContentIsSignalledOnceWatched) {
  fs::create_directories(app_ / "app");
  startWatcher();
  awaitWatching(1);
  fs::create_directory(app_ / "app" / "fresh");
  writeFile(app_ / "app" / "fresh" / "module.py");
  awaitSignals(2);
}

TEST_F(ReloadWatcherCycles, NewFolderSignalsAndIsWatchedFromTheNextCycle) {
  fs::create_directories(app_ / "app" / "models");
  startWatcher();
  awaitWatching(1);
  fs::create_directory(app_ / "app" / "models" / "fresh");
  awaitSignals(1);
  awaitWatching(2);
  writeFile(app_ / "app" / "models" / "fresh" / "deep.py");
  awaitSignals(2);
}

TEST_F(ReloadWatcherCycles, ManifestTreeIsWatched) {
  fs::create_directories(app_ / "manifest" / "translations");
  startWatcher();
  awaitWatching(1);
  writeFile(app_ / "manifest" / "translations" / "en.json", "{}");
  awaitSignals(1);
}

TEST_F(ReloadWatcherCycles, SingleModuleAppWatchesOnlyThatFile) {
  writeFile(app_ / "app.py");
  writeFile(app_ / "helpers.py");
  startWatcher();
  expectIgnoredThenOneSignal([this] { writeFile(app_ / "helpers.py", "changed\n"); },
                             app_ / "app.py");
}

TEST_F(ReloadWatcherCycles, ProjectFilesOutsideCodeAndManifestAreIgnored) {
  fs::create_directories(app_ / "app");
  fs::create_directories(app_ / "tests");
  startWatcher();
  expectIgnoredThenOneSignal(
      [this] {
        writeFile(app_ / "requirements.txt", "# ostrel==12.0.0\n");
        writeFile(app_ / "ostrel.config.toml", "python_version = \"3.10\"\n");
        writeFile(app_ / "tests" / "test_app.py");
      },
      app_ / "app" / "main.py");
}

TEST_F(ReloadWatcherCycles, AppWithoutCodeOrManifestNeverSignals) {
  startWatcher();
  awaitWatching(1);
  EXPECT_TRUE(ignoredChangeHandled("main.py"));
  EXPECT_EQ(signals(), 0);
}

TEST_F(ReloadWatcherCycles, ExaminationFailureOtherThanAbsenceIsFatal) {
  // A link to itself where `app` is cannot be examined: that is no absence.
  fs::create_symlink("app", app_ / "app");
  useTestOptions();
  try {
    monitorFileForReload(app_, signals_, stop_, options_);
    FAIL() << "expected an error";
  } catch (const WatcherCreationError&) {
    FAIL() << "wrong error kind";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr((app_ / "app").string()));
  }
}

// A watcher whose `next` hands out the events of its script in order, then waits for the stop.
class ScriptedWatcher : public FsWatcher {
 public:
  explicit ScriptedWatcher(std::vector<WatchEvent> script) : script_(std::move(script)) {}
  bool add(const fs::path&) override { return false; }
  WatchEvent next(const StopSignal& stop) override {
    if (next_ < script_.size()) return script_[next_++];
    stop.waitFor(10s);
    return {WatchEvent::Kind::Stopped, "", {}};
  }
  void discardQueued() override {}

 private:
  std::vector<WatchEvent> script_;
  size_t next_ = 0;
};

WatchEvent codeChange(const fs::path& watched) {
  return {WatchEvent::Kind::Change, "", {{watched, "main.py", false}}};
}

TEST_F(ReloadWatcherCycles, WatcherFailureIsLoggedAndAFreshWatcherIsMade) {
  useTestOptions();
  int made = 0;
  int signalled = 0;
  options_.newWatcher = [&]() -> std::unique_ptr<FsWatcher> {
    if (++made == 1) {
      return std::make_unique<ScriptedWatcher>(
          std::vector<WatchEvent>{{WatchEvent::Kind::Error, "queue broken", {}}});
    }
    return std::make_unique<ScriptedWatcher>(std::vector<WatchEvent>{codeChange(app_ / "app")});
  };
  options_.signal = [&] {
    ++signalled;
    stop_.request();
  };
  monitorFileForReload(app_, signals_, stop_, options_);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(signalled, 1);
  EXPECT_THAT(err_.str(), MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                       "error: queue broken\n"));
}

// Only the code and the manifest count; in the app folder itself only their own entries.
TEST(ReloadWatcherCodeChanges, OnlyCodeAndManifestEntriesOfTheAppFolderCount) {
  TempFolder rootFolder;
  const fs::path root = rootFolder.path();
  const fs::path app = root / "bridge";
  fs::create_directories(app);
  auto change = [&](const fs::path& watched, const std::string& name) {
    return ostrel::runtime::isCodeChange({watched, name, false}, app);
  };
  EXPECT_TRUE(change(app / "app" / "pages", "view.py"));
  EXPECT_TRUE(change(app / "manifest", ""));
  EXPECT_TRUE(change(app, "app"));
  EXPECT_TRUE(change(app, "manifest"));
  EXPECT_TRUE(change(app, "app.py"));
  EXPECT_FALSE(change(app, "requirements.txt"));
  EXPECT_FALSE(change(app, "ostrel.config.toml"));
  EXPECT_FALSE(change(app, "tests"));
  EXPECT_FALSE(change(app, ""));
  EXPECT_TRUE(ostrel::runtime::isCodeChange({{}, "", true}, app));
  // With a package folder, app.py is not the app's code.
  fs::create_directory(app / "app");
  EXPECT_FALSE(change(app, "app.py"));
}

TEST(ReloadWatcherCreation, FailureTextNamesTheLimitAndHowToRaiseIt) {
  using ostrel::runtime::watcherCreationText;
  using ostrel::sys::WatchError;
  using ostrel::sys::WatchLimit;
  EXPECT_EQ(watcherCreationText(WatchError("Too many open files", WatchLimit::Instances)),
            "Too many open files: the limit of inotify instances per user "
            "(fs.inotify.max_user_instances) is reached; close programs that watch files or raise "
            "the limit, e.g. with 'sudo sysctl fs.inotify.max_user_instances=1024'");
  EXPECT_THAT(watcherCreationText(WatchError("Too many open files", WatchLimit::OpenFiles)),
              HasSubstr("ulimit -n"));
  EXPECT_EQ(watcherCreationText(WatchError("Cannot allocate memory", WatchLimit::None)),
            "Cannot allocate memory");
}

TEST_F(ReloadWatcherCycles, WatcherThatCannotBeCreatedEndsTheWatcher) {
  useTestOptions();
  options_.newWatcher = []() -> std::unique_ptr<FsWatcher> { throw Error("Too many open files"); };
  EXPECT_THROW(monitorFileForReload(app_, signals_, stop_, options_), WatcherCreationError);
}

// The start command looks for the watcher's failure as soon as the app has ended: the failure
// must be there before the app is stopped, or the run would end with status 0.
TEST(BackgroundReloadWatcher, FailureIsRecordedBeforeTheAppIsStopped) {
  TempFolder folder;
  std::ostringstream out, err;
  std::atomic<ostrel::runtime::BackgroundReloadWatcher*> self{nullptr};
  std::mutex mutex;
  std::condition_variable stopped;
  std::optional<bool> failedWhenStopped;
  auto stopApp = [&] {
    ostrel::runtime::BackgroundReloadWatcher* watcher;
    while ((watcher = self.load()) == nullptr) std::this_thread::yield();
    bool failed = false;
    try {
      watcher->throwIfFailed();
    } catch (const ostrel::ExitStatus&) {
      failed = true;
    }
    std::lock_guard lock(mutex);
    if (!failedWhenStopped) failedWhenStopped = failed;
    stopped.notify_all();
  };
  auto failing = []() -> std::unique_ptr<FsWatcher> {
    throw ostrel::sys::WatchError("Too many open files", ostrel::sys::WatchLimit::Instances);
  };
  {
    ostrel::runtime::BackgroundReloadWatcher watcher(folder.path(), folder.path(), stopApp, out,
                                                     err, failing);
    self = &watcher;
    std::unique_lock lock(mutex);
    ASSERT_TRUE(stopped.wait_for(lock, 10s, [&] { return failedWhenStopped.has_value(); }));
  }
  EXPECT_TRUE(*failedWhenStopped);
  EXPECT_THAT(err.str(), HasSubstr("fs.inotify.max_user_instances"));
}

TEST_F(ReloadWatcherCycles, FailedSignalIsPrintedAndTheNextCycleGoesOn) {
  fs::create_directories(app_ / "app");
  useTestOptions();
  options_.newWatcher = [this] {
    return std::make_unique<ScriptedWatcher>(
        std::vector<WatchEvent>{codeChange(app_ / "app"), codeChange(app_ / "app")});
  };
  int attempts = 0;
  options_.signal = [&] {
    if (++attempts == 2) stop_.request();
    throw Error("could not create reload file");
  };
  monitorFileForReload(app_, signals_, stop_, options_);
  EXPECT_EQ(out_.str(), "could not create reload file\ncould not create reload file\n");
}

TEST(WriteReloadSignal, CreatesOrTruncatesTheReloadFile) {
  TempFolder dirFolder;
  const fs::path dir = dirFolder.path();
  std::vector<std::chrono::milliseconds> slept;
  auto sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  writeReloadSignal(dir, sleep);
  ASSERT_TRUE(fs::is_regular_file(dir / "reload"));
  writeFile(dir / "reload", "stale");
  writeReloadSignal(dir, sleep);
  EXPECT_EQ(fs::file_size(dir / "reload"), 0u);
  EXPECT_TRUE(slept.empty());
}

// App code can plant a link (or anything else) where the reload file goes, through the mounted
// signals folder: the link is replaced, its target is never written.
TEST(WriteReloadSignal, ReplacesWhatIsNotARegularFileWithoutWritingThroughLinks) {
  TempFolder dirFolder;
  const fs::path dir = dirFolder.path();
  const fs::path reload = dir / "reload";
  const fs::path victim = dir / "victim.txt";
  std::vector<std::function<void()>> plants = {
      [&] { fs::create_symlink(victim, reload); },
      [&] { fs::create_symlink(dir / "missing", reload); },
      [&] { ASSERT_EQ(::mkfifo(reload.c_str(), 0666), 0); },
      [&] { fs::create_directory(reload); },
  };
  for (const auto& plant : plants) {
    writeFile(victim, "precious\n");
    fs::remove(reload);
    plant();
    writeReloadSignal(dir, [](auto) { FAIL() << "no retry expected"; });
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(reload)));
    EXPECT_EQ(fs::file_size(reload), 0u);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
}

// The link is replaced in one step: whoever looks at the name meanwhile (the app's connector, a
// test) finds the link or the new file, never nothing.
TEST(WriteReloadSignal, ReplacesALinkWithoutAMomentWithoutTheFile) {
  TempFolder dirFolder;
  const fs::path dir = dirFolder.path();
  fs::create_symlink(dir / "victim.txt", dir / "reload");
  ostrel::sys::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(watch);
  ASSERT_GE(::inotify_add_watch(watch.get(), dir.c_str(), IN_DELETE | IN_MOVED_TO), 0);
  writeReloadSignal(dir, [](auto) { FAIL() << "no retry expected"; });
  std::vector<std::string> removed, movedIn;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      std::string name = event->len > 0 ? event->name : "";
      (event->mask & IN_DELETE ? removed : movedIn).push_back(name);
    }
  }
  EXPECT_THAT(removed, ::testing::IsEmpty());
  EXPECT_THAT(movedIn, ElementsAre("reload"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "reload")));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(WriteReloadSignal, GivesUpAfterThreeAttemptsWithGrowingWaits) {
  std::vector<std::chrono::milliseconds> slept;
  try {
    writeReloadSignal("/nonexistent/signals", [&](auto d) { slept.push_back(d); });
    FAIL() << "expected an error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "could not create reload file");
  }
  EXPECT_THAT(slept, ElementsAre(1s, 2s, 3s));
}

// Records added paths; adding a path in `refuse` fails for the watch limit.
class RecordingWatcher : public FsWatcher {
 public:
  bool add(const fs::path& path) override {
    if (refuse.count(path)) {
      throw ostrel::sys::WatchError("No space left on device", ostrel::sys::WatchLimit::Watches);
    }
    added.push_back(path);
    return seen.insert(path).second;
  }
  WatchEvent next(const StopSignal&) override { return {}; }
  void discardQueued() override {}
  std::vector<fs::path> added;
  std::set<fs::path> refuse;
  std::set<fs::path> seen;
};

TEST(AddToWatchRecursive, TellsWhenAFolderWithContentBecameWatched) {
  TempFolder rootFolder;
  const fs::path root = rootFolder.path();
  auto app = root / "app";
  fs::create_directories(app / "empty");
  writeFile(app / "main.py");
  RecordingWatcher watcher;
  std::ostringstream out;
  EXPECT_TRUE(addToWatchRecursive(watcher, app, out).unseenContent);
  EXPECT_FALSE(addToWatchRecursive(watcher, app, out).unseenContent);
  fs::create_directory(app / "later");
  EXPECT_FALSE(addToWatchRecursive(watcher, app, out).unseenContent);  // new but empty
  fs::create_directory(app / "full");
  writeFile(app / "full" / "module.py");
  EXPECT_TRUE(addToWatchRecursive(watcher, app, out).unseenContent);
  EXPECT_FALSE(addToWatchRecursive(watcher, app, out).watchLimitReached);
}

TEST(AddToWatchRecursive, AddsFoldersInLexicalOrderWithoutFollowingLinks) {
  TempFolder rootFolder;
  const fs::path root = rootFolder.path();
  auto app = root / "app";
  fs::create_directories(app / "b");
  fs::create_directories(app / "a" / "x");
  fs::create_directories(root / "elsewhere");
  writeFile(app / "main.py");
  fs::create_directory_symlink(root / "elsewhere", app / "linked");
  RecordingWatcher watcher;
  std::ostringstream out;
  addToWatchRecursive(watcher, app, out);
  EXPECT_THAT(watcher.added, ElementsAre(app, app / "a", app / "a" / "x", app / "b", app));
  EXPECT_EQ(out.str(), "");

  RecordingWatcher single;
  addToWatchRecursive(single, app / "main.py", out);
  EXPECT_THAT(single.added, ElementsAre(app / "main.py"));
}

TEST(AddToWatchRecursive, ReportsRefusedFoldersAndGoesOn) {
  TempFolder rootFolder;
  const fs::path root = rootFolder.path();
  auto app = root / "app";
  fs::create_directories(app / "a");
  fs::create_directories(app / "b");
  RecordingWatcher watcher;
  watcher.refuse = {app / "a"};
  std::ostringstream out;
  EXPECT_TRUE(addToWatchRecursive(watcher, app, out).watchLimitReached);
  EXPECT_THAT(watcher.added, ElementsAre(app, app));  // the walk stops at `a`
  EXPECT_EQ(out.str(), "Could not watch dir " + (app / "a").string() + " for changes\n" +
                           "Unable to walk filepath '" + app.string() + "'\n");

  RecordingWatcher refusing;
  refusing.refuse = {app};
  std::ostringstream out2;
  addToWatchRecursive(refusing, app, out2);
  EXPECT_EQ(out2.str(), "Could not watch dir " + app.string() + " for changes\n" +
                            "Unable to walk filepath '" + app.string() + "'\n" +
                            "Could not watch '" + app.string() + "' for changes\n");
}

TEST(AddToWatchRecursive, UnreadableFolderIsReportedWithoutBeingAdded) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  TempFolder rootFolder;
  const fs::path root = rootFolder.path();
  auto app = root / "app";
  fs::create_directories(app / "locked");
  fs::permissions(app / "locked", fs::perms::none);
  RecordingWatcher watcher;
  std::ostringstream out;
  addToWatchRecursive(watcher, app, out);
  fs::permissions(app / "locked", fs::perms::owner_all);
  EXPECT_THAT(watcher.added, ElementsAre(app, app));
  EXPECT_EQ(out.str(), "Could not watch " + (app / "locked").string() + " for changes\n" +
                           "Unable to walk filepath '" + app.string() + "'\n");
}

}  // namespace
