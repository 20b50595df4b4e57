#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "error.hpp"
#include "sys/file_lock.hpp"
#include "sys/unique_fd.hpp"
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

namespace {

// A child process that may not open a file of the test's with mode 0600: it runs as the user
// nobody when the tests run as root; otherwise as the test's own user, and such a file is given
// mode 0000 instead (foreignMode). It tells the test what happened over a pipe and waits for
// the test's word before it ends (and so lets go of what it holds).
class UnprivilegedChild {
 public:
  static mode_t foreignMode() { return ::geteuid() == 0 ? 0600 : 0000; }
  // Hands `folder` to the child's user (the test's own when not root).
  static void give(const std::string& folder) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
  }

  // Runs `action` in the child; what it returns, or the text of the Error it throws, is what
  // report() reads.
  explicit UnprivilegedChild(const std::function<std::string()>& action) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      std::string said;
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        said = "cannot become nobody";
      } else {
        said = runCatching(action);
      }
      (void)!::write(up[1], said.data(), said.size());
      ::close(up[1]);
      char word;
      (void)!::read(down[0], &word, 1);  // until the test lets it end
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~UnprivilegedChild() { finish(); }

  // What the child said, once it has said it.
  std::string report() {
    std::string said;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fromChild_, buffer, sizeof buffer)) > 0) said.append(buffer, n);
    return said;
  }

  // Lets the child end and waits for it.
  void finish() {
    if (pid_ <= 0) return;
    ::close(toChild_);
    ::close(fromChild_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  static constexpr uid_t kNobody = 65534;

 private:
  static std::string runCatching(const std::function<std::string()>& action) {
    try {
      return action();
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  pid_t pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

// Whether some process holds the flock of the file now at `path`.
bool lockIsHeld(const std::string& path) {
  ostrel::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

// A lock file that the process may not open (another owner's, or a link) must not leave it
// running without the lock: it puts a file of its own in its place and locks that one.
TEST(FileLock, ReplacesALockFileItMayNotOpenAndLocksTheNewOne) {
  TempFolder dir;
  ::chmod(dir.str().c_str(), 0755);
  const std::string folder = (dir.path() / "home").string();
  std::filesystem::create_directory(folder);
  UnprivilegedChild::give(folder);
  const std::string target = dir.write("elsewhere", "kept");
  const std::string path = folder + "/configuration.lock";
  for (const char* kind : {"foreign file", "link"}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(path);
    if (std::string(kind) == "link") {
      std::filesystem::create_symlink(target, path);
    } else {
      ostrel::sys::UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      ::chmod(path.c_str(), UnprivilegedChild::foreignMode());
    }
    UnprivilegedChild child([&] {
      static std::optional<FileLock> held;  // the child's, until it ends
      held.emplace(FileLock::exclusive(path));
      return std::string("locked");
    });
    EXPECT_EQ(child.report(), "locked");
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid() == 0 ? UnprivilegedChild::kNobody : ::geteuid());
    EXPECT_TRUE(lockIsHeld(path));
    child.finish();
    EXPECT_FALSE(lockIsHeld(path));
  }
  EXPECT_EQ(ostrel::testing::readFile(target), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(FileLock, NamesALockFileItMayNeitherOpenNorReplace) {
  TempFolder dir;
  ::chmod(dir.str().c_str(), 0755);
  const std::string folder = (dir.path() / "home").string();
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/configuration.lock";
  ostrel::sys::UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  ::chmod(path.c_str(), UnprivilegedChild::foreignMode());
  UnprivilegedChild::give(folder);
  ::chmod(folder.c_str(), 0555);  // its owner may not put anything in it
  auto lock = [&] {
    FileLock held = FileLock::exclusive(path);
    return std::string("locked");
  };
  EXPECT_EQ(UnprivilegedChild(lock).report(),
            "the lock file " + path +
                " cannot be opened (permission denied) nor replaced (create a "
                "file in " +
                folder + ": permission denied)");
  // Without a lock file there, the one that cannot be made is reported as before (its callers
  // may find nothing to protect in a folder no one can change).
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ::chmod(folder.c_str(), 0555);
  EXPECT_EQ(UnprivilegedChild(lock).report(), "open " + path + ": permission denied");
}
