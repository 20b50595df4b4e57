#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "sys/unique_fd.hpp"

namespace ostrel::sys {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Two fresh descriptors (the ends of a pipe), still open.
std::pair<int, int> twoDescriptors() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

TEST(UniqueFd, OwnerClosesExactlyOnceAndMovesHandItOn) {
  auto [a, b] = twoDescriptors();
  {
    UniqueFd first(a);
    EXPECT_TRUE(first);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(second.get(), a);
    UniqueFd third(b);
    third = std::move(second);  // closes b, takes a
    EXPECT_FALSE(isOpen(b));
    EXPECT_TRUE(isOpen(a));
    EXPECT_EQ(third.get(), a);
  }
  EXPECT_FALSE(isOpen(a));
}

TEST(UniqueFd, ReleaseKeepsTheDescriptorOpenAndResetTakesAnother) {
  auto [a, b] = twoDescriptors();
  int released = -1;
  {
    UniqueFd fd(a);
    fd.reset(b);
    EXPECT_FALSE(isOpen(a));
    released = fd.release();
    EXPECT_FALSE(fd);
  }
  EXPECT_EQ(released, b);
  EXPECT_TRUE(isOpen(b));
  ::close(b);
}

TEST(UniqueFd, CloseReportsItsResultAndLeavesNothingToClose) {
  auto [a, b] = twoDescriptors();
  UniqueFd fd(a);
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd);
  EXPECT_FALSE(isOpen(a));
  EXPECT_EQ(fd.close(), 0);  // nothing held: nothing to report
  ::close(b);

  // A descriptor number that is not open: close() fails with EBADF, and nothing is held after.
  UniqueFd stale(a);
  errno = 0;
  EXPECT_EQ(stale.close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale);
}

TEST(UniqueFd, ClosingKeepsTheErrnoOfAnEarlierFailure) {
  auto [a, b] = twoDescriptors();
  ::close(b);
  {
    UniqueFd fd(a);
    errno = ENOENT;
  }
  EXPECT_EQ(errno, ENOENT);
  {
    UniqueFd stale(b);  // its close() fails, and still errno stays
    errno = EACCES;
  }
  EXPECT_EQ(errno, EACCES);
}

}  // namespace
}  // namespace ostrel::sys
