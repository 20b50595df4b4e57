#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "sys/cleanup_registry.hpp"
#include "sys/stop_signals.hpp"
#include "sys/terminal_restore.hpp"
#include "test_support.hpp"

using ostrel::testing::TempFolder;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Everything readable from `fd` until every writer has closed it.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// What a forked child wrote to a pipe before it ended, and how it ended.
struct Outcome {
  std::string written;
  int status = 0;
};

// Runs `body` in a forked child with the pipe's write end, every stop signal at its default
// first; the child ends by `body` or, failing that, with status 99.
template <typename Body>
Outcome inChild(Body body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (int sig : kStopSignals) ::signal(sig, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    body(fds[1]);
    ::_exit(99);
  }
  ::close(fds[1]);
  Outcome outcome;
  outcome.written = drain(fds[0]);
  ::close(fds[0]);
  ::waitpid(pid, &outcome.status, 0);
  return outcome;
}

bool diedOf(const Outcome& outcome, int sig) {
  return WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == sig;
}

}  // namespace

// Threads started afterwards (the spinner's, the gzip workers, libcurl's) inherit the blocked
// stop signals: none of them can be interrupted half-way through its work.
TEST(StopSignals, EveryThreadStartedAfterwardsBlocksThem) {
  Outcome outcome = inChild([](int out) {
    ostrel::sys::startStopSignals();
    bool blocked = true;
    std::thread worker([&blocked] {
      sigset_t mask;
      ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      for (int sig : kStopSignals) blocked = blocked && sigismember(&mask, sig) == 1;
    });
    worker.join();
    (void)!::write(out, blocked ? "blocked" : "taken", blocked ? 7 : 5);
    ::_exit(0);
  });
  EXPECT_EQ(outcome.written, "blocked");
}

// Without children to pass it on to, a stop signal puts the terminal back, removes the
// registered paths and ends the process of that signal.
TEST(StopSignals, ASignalRestoresTheTerminalRemovesThePathsAndEnds) {
  for (int sig : kStopSignals) {
    TempFolder folder;
    const std::string file = folder.write("archive.tar.gz", "x");
    Outcome outcome = inChild([&](int out) {
      ostrel::sys::startStopSignals();
      ostrel::sys::registerCleanupPath(file);
      ostrel::sys::TerminalRestore cursor = ostrel::sys::TerminalRestore::text(out, "\x1b[?25h");
      ::kill(::getpid(), sig);
      for (;;) ::pause();
    });
    EXPECT_EQ(outcome.written, "\x1b[?25h") << sig;
    EXPECT_TRUE(diedOf(outcome, sig)) << sig;
    EXPECT_FALSE(std::filesystem::exists(file)) << sig;
  }
}

// A signal the process was started with ignored (nohup) neither ends it nor removes the files it
// still needs.
TEST(StopSignals, ASignalFoundIgnoredStaysIgnored) {
  TempFolder folder;
  const std::string file = folder.write("archive.tar.gz", "x");
  Outcome outcome = inChild([&](int out) {
    ::signal(SIGHUP, SIG_IGN);
    ostrel::sys::startStopSignals();
    ostrel::sys::registerCleanupPath(file);
    ostrel::sys::TerminalRestore cursor = ostrel::sys::TerminalRestore::text(out, "restored");
    ::kill(::getpid(), SIGHUP);
    // A later signal is taken in order: once it has ended the process, the first was dealt with.
    ::kill(::getpid(), SIGTERM);
    for (;;) ::pause();
  });
  EXPECT_TRUE(diedOf(outcome, SIGTERM));
  EXPECT_EQ(outcome.written, "restored");
}

// A closed output pipe ends the process as before, the registered paths removed.
TEST(StopSignals, ABrokenPipeRemovesThePathsAndEndsTheProcess) {
  TempFolder folder;
  const std::string file = folder.write("archive.tar.gz", "x");
  Outcome outcome = inChild([&](int) {
    ostrel::sys::startStopSignals();
    ostrel::sys::registerCleanupPath(file);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(98);
    ::close(fds[0]);
    (void)!::write(fds[1], "x", 1);
  });
  EXPECT_TRUE(diedOf(outcome, SIGPIPE));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// endBySignal, the waiting thread's way out after its child, does what the signal thread does.
TEST(StopSignals, EndBySignalRestoresRemovesAndEndsOfTheSignal) {
  TempFolder folder;
  const std::string file = folder.write("archive.tar.gz", "x");
  Outcome outcome = inChild([&](int out) {
    ostrel::sys::startStopSignals();
    ostrel::sys::registerCleanupPath(file);
    ostrel::sys::TerminalRestore line = ostrel::sys::TerminalRestore::text(out, "cleared");
    ostrel::sys::endBySignal(SIGHUP);
  });
  EXPECT_TRUE(diedOf(outcome, SIGHUP));
  EXPECT_EQ(outcome.written, "cleared");
  EXPECT_FALSE(std::filesystem::exists(file));
}
