#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace ostrel::sys {
namespace {

void ignoreSignal(int) {}

// Installs a handler for SIGUSR1 without SA_RESTART, so a blocked write() returns early (short
// or EINTR) when the signal arrives; the previous disposition comes back at the end.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return bytes;
}

// Everything arrives, in order, although the writer is interrupted again and again while the
// pipe is full: interrupted writes are either short (the rest is written after) or EINTR.
TEST(WriteAll, ShortAndInterruptedWritesStillDeliverEveryByteInOrder) {
  InterruptingSignal signal;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);

  const std::string sent = pattern(4 << 20);
  std::atomic<bool> writing{true};
  int result = -1;
  std::thread writer([&] {
    result = writeAll(writeEnd.get(), sent);
    writing = false;
  });
  const pthread_t writerThread = writer.native_handle();
  std::thread interrupter([&] {
    while (writing) {
      ::pthread_kill(writerThread, SIGUSR1);
      std::this_thread::yield();
    }
  });

  std::string received;
  char buffer[1000];
  while (received.size() < sent.size()) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  // The interrupter first: it may signal the writer only while that thread is not yet joined.
  interrupter.join();
  writer.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(received == sent) << "received " << received.size() << " bytes";
}

TEST(WriteAll, FailureGivesTheErrnoOfTheWrite) {
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_EQ(writeAll(full.get(), "some bytes"), ENOSPC);
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0);  // nothing to write: no write at all
}

}  // namespace
}  // namespace ostrel::sys
