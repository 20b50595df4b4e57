#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sys/cleanup_registry.hpp"
#include "test_support.hpp"
#include "ui/terminal_restore.hpp"

using ostrel::testing::TempFolder;
using ostrel::ui::restoreTerminalNow;
using ostrel::ui::TerminalRestore;

namespace {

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

// Runs `body` in a forked child with the pipe's write end (SIGTERM at its default first); the
// child ends by `body` or, failing that, with status 99.
template <typename Body>
Outcome inChild(Body body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGTERM, SIG_DFL);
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

int programPipe = -1;

}  // namespace

TEST(TerminalRestore, WritesWhatIsRegisteredUntilItIsGivenUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TerminalRestore first = TerminalRestore::text(fds[1], "one");
    TerminalRestore second = TerminalRestore::text(fds[1], "two");
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(TerminalRestore::text(-1, "ignored"));
    restoreTerminalNow();
    second.reset();
    restoreTerminalNow();
  }
  restoreTerminalNow();
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "onetwoone");
  ::close(fds[0]);
}

TEST(TerminalRestore, PutsTheActionsFoundBackWhenTheLastIsGivenUp) {
  struct sigaction before {};
  ::sigaction(SIGQUIT, nullptr, &before);
  {
    TerminalRestore cursor = TerminalRestore::text(STDERR_FILENO, "");
    struct sigaction during {};
    ::sigaction(SIGQUIT, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ::sigaction(SIGQUIT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(TerminalRestore, ASignalRestoresThenEndsTheProcessOfThatSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    Outcome outcome = inChild([sig](int out) {
      ::signal(sig, SIG_DFL);
      TerminalRestore cursor = TerminalRestore::text(out, "\x1b[?25h");
      ::raise(sig);
    });
    EXPECT_EQ(outcome.written, "\x1b[?25h") << sig;
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == sig) << sig;
  }
}

TEST(TerminalRestore, ASignalFoundIgnoredStaysIgnored) {
  Outcome outcome = inChild([](int out) {
    ::signal(SIGHUP, SIG_IGN);
    TerminalRestore cursor = TerminalRestore::text(out, "restored");
    ::raise(SIGHUP);
    ::_exit(3);
  });
  EXPECT_EQ(outcome.written, "");
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 3);
}

TEST(TerminalRestore, TheProgramsOwnHandlerRunsAfterTheRestore) {
  Outcome outcome = inChild([](int out) {
    programPipe = out;
    ::signal(SIGTERM, [](int) {
      (void)!::write(programPipe, " handled", 8);
      ::_exit(7);
    });
    TerminalRestore cursor = TerminalRestore::text(out, "restored");
    ::raise(SIGTERM);
  });
  EXPECT_EQ(outcome.written, "restored handled");
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 7);
}

// The removal of temporary files installs its handler on every registration, and passes signals
// on to the handler it finds; so both may find each other. The signal still ends the process,
// having removed the files and restored the terminal.
TEST(TerminalRestore, HandlersThatFindEachOtherStillEndTheProcess) {
  TempFolder folder;
  std::string first = folder.write("first", "x"), second = folder.write("second", "x");
  Outcome outcome = inChild([&](int out) {
    ostrel::sys::registerCleanupPath(first);
    TerminalRestore cursor = TerminalRestore::text(out, "restored");
    ostrel::sys::registerCleanupPath(second);
    ::raise(SIGTERM);
  });
  EXPECT_EQ(outcome.written, "restored");
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGTERM);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
