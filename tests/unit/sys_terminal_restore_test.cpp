/*
 * Checks that restoreTerminalNow writes every text whose TerminalRestore is still held, in
 * registration order, and writes nothing for one that was reset or destroyed; a negative
 * descriptor gives an empty, false object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sys/terminal_restore.hpp"

using ostrel::sys::restoreTerminalNow;
using ostrel::sys::TerminalRestore;

namespace {

// Everything readable from `fd` until every writer has closed it.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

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
  // Three calls gave both texts, then only the first, then nothing.
  EXPECT_EQ(drain(fds[0]), "onetwoone");
  ::close(fds[0]);
}
