#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "error.hpp"
#include "sys/file_lock.hpp"
#include "test_support.hpp"

using ostrel::sys::FileLock;
using ostrel::testing::errorOf;
using ostrel::testing::modeOf;
using ostrel::testing::TempFolder;

// flock locks belong to an open file: two takers in one process exclude each other as two
// processes would.
TEST(FileLock, ASecondTakerSaysItWaitsAndGetsTheLockOnceItIsFree) {
  TempFolder dir;
  const std::string path = (dir.path() / "configuration.lock").string();
  std::optional<FileLock> first = FileLock::exclusive(path, [] { FAIL() << "free lock"; });
  EXPECT_EQ(modeOf(path), 0600u);

  std::promise<void> waiting;
  std::atomic<bool> acquired{false};
  std::thread second([&] {
    FileLock lock = FileLock::exclusive(path, [&] { waiting.set_value(); });
    acquired = true;
  });
  waiting.get_future().wait();  // the second taker found it held and waits
  EXPECT_FALSE(acquired.load());
  first.reset();
  second.join();
  EXPECT_TRUE(acquired.load());
}

TEST(FileLock, ReportsALockFileThatCannotBeMade) {
  TempFolder dir;
  const std::string path = (dir.path() / "missing" / "configuration.lock").string();
  EXPECT_EQ(errorOf([&] { FileLock::exclusive(path); }),
            "open " + path + ": no such file or directory");
}
