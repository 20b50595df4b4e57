/*
 * Tests temporary files and folders that are registered for cleanup: each is removed by its
 * owner's destructor, and also when a stop signal or a broken pipe ends the process. The signal
 * cases run in forked children. Each child resets the stop signals to their defaults, sets the one
 * under test, calls startStopSignals and creates the temporary. It then writes a ready byte to a
 * pipe, so the parent signals only once the path exists. The registry count shows that a path is
 * registered while it is held and unregistered once it is removed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "publication_test_support.hpp"
#include "sys/cleanup_registry.hpp"
#include "sys/stop_signals.hpp"
#include "sys/temp_file.hpp"

namespace ostrel::sys {
namespace {

using ostrel::testing::TempFolder;

bool present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(TempFile, CreatedEmptyPrivateAndRemovedWithItsOwner) {
  TempFolder folder;
  std::string path;
  {
    TempFile file = TempFile::create(folder.str(), "app-code-", ".tar.gz");
    path = file.path();
    // The name is the folder, the prefix, a non-empty run of decimal digits and the suffix, as in
    // folder/app-code-123.tar.gz.
    const std::string head = folder.str() + "/app-code-", tail = ".tar.gz";
    ASSERT_TRUE(path.starts_with(head) && path.ends_with(tail)) << path;
    std::string number = path.substr(head.size(), path.size() - head.size() - tail.size());
    EXPECT_TRUE(!number.empty() && std::all_of(number.begin(), number.end(), ::isdigit)) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(registeredCleanupPathCount(), 1);
    // Moving hands the file on without removing it; the file goes only when the scope ends and
    // both objects are destroyed.
    TempFile moved = std::move(file);
    EXPECT_TRUE(present(path));
  }
  EXPECT_FALSE(present(path));
  EXPECT_EQ(registeredCleanupPathCount(), 0);
}

TEST(TempFile, MissingFolderIsAnError) {
  EXPECT_THROW(TempFile::create("/nonexistent-folder-for-test", "a-", ".x"), Error);
  EXPECT_EQ(registeredCleanupPathCount(), 0);
}

// The SIGUSR1 handler is a capture-less lambda turned into a plain function pointer, so it can
// reach the pipe only through this global.
int ackFd = -1;

// A forked child that started with `sig` at `disposition`, made a temporary file and waits for
// signals; SIGUSR1 makes it write a byte to `ack` (signals arrive lowest number first, so that
// byte tells that every lower signal sent before has been dealt with).
struct Child {
  pid_t pid = -1;
  int ack = -1;
  ~Child() {
    if (ack >= 0) ::close(ack);
  }
  bool acknowledge() const {
    char byte;
    ::kill(pid, SIGUSR1);
    return ::read(ack, &byte, 1) == 1;
  }
};

void startChild(Child& child, const TempFolder& folder, int sig, void (*disposition)(int)) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  child.pid = ::fork();
  if (child.pid == 0) {
    for (int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      ::signal(other, SIG_DFL);  // whatever was inherited
    ::signal(sig, disposition);
    // Called after the dispositions are set, so it finds sig at the disposition under test; with
    // SIG_IGN the signal stays ignored.
    startStopSignals();
    ackFd = pipeFds[1];
    ::signal(SIGUSR1, [](int) { (void)!::write(ackFd, "a", 1); });
    TempFile file = TempFile::create(folder.str(), "app-code-", ".tar.gz");
    (void)!::write(pipeFds[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  // The same pipe carries the ready byte first and each acknowledgement after it.
  child.ack = pipeFds[0];
  char ready;
  // Because the parent waits for the ready byte, the file exists before any signal is sent.
  ASSERT_EQ(::read(child.ack, &ready, 1), 1);
}

TEST(TempFile, InterruptionRemovesRegisteredFiles) {
  TempFolder folder;
  for (int sig : {SIGINT, SIGTERM}) {
    Child child;
    startChild(child, folder, sig, SIG_DFL);
    ::kill(child.pid, sig);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "dies of the signal";
    std::error_code ignored;
    // With the error_code overload, a folder that cannot be read counts as not empty, so the check
    // fails instead of throwing.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path(), ignored)) << "signal " << sig;
  }
}

// A temporary folder goes with all it holds, also when the process dies of a signal, and a
// closed output pipe (SIGPIPE) counts as such an end too.
TEST(TempFolder, RemovedWithItsContentOnEveryWayOut) {
  TempFolder parent;
  std::string path;
  {
    sys::TempFolder folder = sys::TempFolder::create(parent.str() + "/.ostrel-upgrade-");
    path = folder.path();
    std::filesystem::create_directories(path + "/a/b");
    std::ofstream(path + "/a/b/file") << "x";
    EXPECT_EQ(registeredCleanupPathCount(), 1);
  }
  EXPECT_FALSE(present(path));
  EXPECT_EQ(registeredCleanupPathCount(), 0);

  for (int sig : {SIGPIPE, SIGHUP}) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    if (child == 0) {
      for (int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(other, SIG_DFL);  // not inherited
      startStopSignals();
      sys::TempFolder folder = sys::TempFolder::create(parent.str() + "/.ostrel-upgrade-");
      // Three hundred files spread over seven nested folders, d0 to d6, give the removal a whole
      // tree to walk instead of a single entry.
      for (int i = 0; i < 300; ++i) {
        std::string sub = folder.path() + "/d" + std::to_string(i % 7) + "/e";
        std::filesystem::create_directories(sub);
        std::ofstream(sub + "/f" + std::to_string(i)) << "x";
      }
      // A temporary file beside the folder, so the emptiness check below covers both kinds of
      // registered path.
      TempFile file = TempFile::create(parent.str(), "app-code-", ".tar.gz");
      (void)!::write(pipeFds[1], "x", 1);
      ::pause();
      ::_exit(0);
    }
    char ready;
    ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::kill(child, sig);
    int status = 0;
    ::waitpid(child, &status, 0);
    // If the signal did not end the child, pause returns and the child exits with status 0, which
    // fails this check.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "dies of the signal";
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(parent.path(), ignored)) << "signal " << sig;
  }
}

TEST(TempFile, AnIgnoredSignalStaysIgnoredAndKeepsTheFile) {
  TempFolder folder;
  Child child;
  startChild(child, folder, SIGINT, SIG_IGN);
  ::kill(child.pid, SIGINT);
  ASSERT_TRUE(child.acknowledge()) << "the child lives on";
  std::error_code ignored;
  EXPECT_FALSE(std::filesystem::is_empty(folder.path(), ignored)) << "the file is still needed";
  ::kill(child.pid, SIGTERM);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // A stop signal that is not ignored still ends the child and removes the file that the ignored
  // one left in place.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path(), ignored));
}

}  // namespace
}  // namespace ostrel::sys
