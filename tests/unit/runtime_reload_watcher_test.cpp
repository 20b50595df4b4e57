#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "runtime/reload_watcher.hpp"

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

fs::path makeTempDir() {
  char pattern[] = "/tmp/reload_watcher_XXXXXX";
  return fs::path(::mkdtemp(pattern));
}

void writeFile(const fs::path& path, const std::string& text = "x = 1\n") {
  std::ofstream(path) << text;
}

// Counts what the watch cycles do, so a test can wait for a cycle to be watching or for a signal.
struct Observer {
  std::mutex mutex;
  std::condition_variable changed;
  int watching = 0;  // cycles that finished adding their paths and wait for a change
  int signals = 0;
  int watchersMade = 0;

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
  void add(const fs::path& path) override { real_->add(path); }
  WatchEvent next(const StopSignal& stop) override {
    observer_.bump(&Observer::watching);
    return real_->next(stop);
  }

 private:
  Observer& observer_;
  std::unique_ptr<FsWatcher> real_;
};

// Runs the watcher over a temporary app folder on a thread of its own.
class ReloadWatcherCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir();
    app_ = root_ / "bridge";
    signals_ = root_ / "signals";
    fs::create_directories(app_);
    fs::create_directories(signals_);
  }
  void TearDown() override {
    stopWatcher();
    fs::remove_all(root_);
  }

  void useTestOptions() {
    options_.pause = 20ms;
    options_.out = &out_;
    options_.err = &err_;
  }
  void startWatcher() {
    useTestOptions();
    options_.newWatcher = [this] {
      observer_.bump(&Observer::watchersMade);
      return std::make_unique<ObservedWatcher>(observer_);
    };
    options_.signal = [this] { observer_.bump(&Observer::signals); };
    thread_ = std::thread([this] { monitorFileForReload(app_, signals_, stop_, options_); });
  }
  void stopWatcher() {
    stop_.request();
    if (thread_.joinable()) thread_.join();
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
  // A change nothing watches must not signal: after it, a change of `watched` gives exactly one.
  void expectIgnoredThenOneSignal(const std::function<void()>& ignored, const fs::path& watched) {
    awaitWatching(1);
    ignored();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(signals(), 0);
    writeFile(watched);
    awaitSignals(1);
    awaitWatching(2);
    EXPECT_EQ(signals(), 1);
  }

  fs::path root_, app_, signals_;
  Observer observer_;
  ReloadWatcherOptions options_;
  std::ostringstream out_, err_;
  StopSignal stop_;
  std::thread thread_;
};

TEST_F(ReloadWatcherCycles, BurstOfSavesInAppGivesOneSignalPerCycle) {
  fs::create_directories(app_ / "app");
  startWatcher();
  awaitWatching(1);
  for (int i = 0; i < 10; ++i) writeFile(app_ / "app" / ("module" + std::to_string(i) + ".py"));
  awaitSignals(1);
  awaitWatching(2);
  EXPECT_EQ(signals(), 1);
  // The next cycle watches again.
  writeFile(app_ / "app" / "module3.py", "y = 2\n");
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
  writeFile(app_ / "main.py");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(signals(), 0);
}

TEST_F(ReloadWatcherCycles, ExaminationFailureOtherThanAbsenceIsFatal) {
  // `app` below a regular file cannot be examined: that is no absence.
  fs::remove(app_);
  writeFile(app_);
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

// Scripted watchers: each `next` hands out the next event of its script.
class ScriptedWatcher : public FsWatcher {
 public:
  explicit ScriptedWatcher(WatchEvent event) : event_(std::move(event)) {}
  void add(const fs::path&) override {}
  WatchEvent next(const StopSignal& stop) override {
    if (event_.kind == WatchEvent::Kind::Stopped) {
      stop.waitFor(10s);
      return {WatchEvent::Kind::Stopped, ""};
    }
    return event_;
  }

 private:
  WatchEvent event_;
};

TEST_F(ReloadWatcherCycles, WatcherFailureIsLoggedAndAFreshCycleStarts) {
  std::vector<WatchEvent> script = {{WatchEvent::Kind::Error, "queue broken"},
                                    {WatchEvent::Kind::Change, ""},
                                    {WatchEvent::Kind::Stopped, ""}};
  useTestOptions();
  StopSignal stop;
  int made = 0;
  int signalled = 0;
  options_.newWatcher = [&] {
    auto event = script[std::min<size_t>(made++, script.size() - 1)];
    if (made == 3) stop.request();
    return std::make_unique<ScriptedWatcher>(event);
  };
  options_.signal = [&] { ++signalled; };
  monitorFileForReload(app_, signals_, stop, options_);
  EXPECT_EQ(signalled, 1);
  EXPECT_THAT(err_.str(), MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                       "error: queue broken\n"));
}

TEST_F(ReloadWatcherCycles, WatcherThatCannotBeCreatedEndsTheWatcher) {
  useTestOptions();
  options_.newWatcher = []() -> std::unique_ptr<FsWatcher> { throw Error("Too many open files"); };
  EXPECT_THROW(monitorFileForReload(app_, signals_, stop_, options_), WatcherCreationError);
}

TEST_F(ReloadWatcherCycles, FailedSignalIsPrintedAndTheNextCycleGoesOn) {
  fs::create_directories(app_ / "app");
  useTestOptions();
  StopSignal stop;
  int made = 0;
  options_.newWatcher = [&] {
    if (++made == 3) stop.request();
    return std::make_unique<ScriptedWatcher>(WatchEvent{WatchEvent::Kind::Change, ""});
  };
  options_.signal = [] { throw Error("could not create reload file"); };
  monitorFileForReload(app_, signals_, stop, options_);
  EXPECT_EQ(out_.str(), "could not create reload file\ncould not create reload file\n");
}

TEST(WriteReloadSignal, CreatesOrTruncatesTheReloadFile) {
  auto dir = makeTempDir();
  std::vector<std::chrono::milliseconds> slept;
  auto sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  writeReloadSignal(dir, sleep);
  ASSERT_TRUE(fs::is_regular_file(dir / "reload"));
  writeFile(dir / "reload", "stale");
  writeReloadSignal(dir, sleep);
  EXPECT_EQ(fs::file_size(dir / "reload"), 0u);
  EXPECT_TRUE(slept.empty());
  fs::remove_all(dir);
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

// Records added paths; adding a path in `refuse` fails.
class RecordingWatcher : public FsWatcher {
 public:
  void add(const fs::path& path) override {
    if (refuse.count(path)) throw Error("No space left on device");
    added.push_back(path);
  }
  WatchEvent next(const StopSignal&) override { return {}; }
  std::vector<fs::path> added;
  std::set<fs::path> refuse;
};

TEST(AddToWatchRecursive, AddsFoldersInLexicalOrderWithoutFollowingLinks) {
  auto root = makeTempDir();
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
  fs::remove_all(root);
}

TEST(AddToWatchRecursive, ReportsRefusedFoldersAndGoesOn) {
  auto root = makeTempDir();
  auto app = root / "app";
  fs::create_directories(app / "a");
  fs::create_directories(app / "b");
  RecordingWatcher watcher;
  watcher.refuse = {app / "a"};
  std::ostringstream out;
  addToWatchRecursive(watcher, app, out);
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
  fs::remove_all(root);
}

TEST(AddToWatchRecursive, UnreadableFolderIsReportedWithoutBeingAdded) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  auto root = makeTempDir();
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
  fs::remove_all(root);
}

}  // namespace
