/*
 * Checks two ways the client keeps the cleanup signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE) from
 * reaching code. Threads started through startThreadWithoutCleanupSignals must have them blocked.
 * CleanupSignalsBlocked scopes may nest and must leave the mask as they found it. Masks are read
 * back on the calling thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "sys/cleanup_registry.hpp"
#include "test_support.hpp"

namespace {

const std::vector<int> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Reads the calling thread's mask without changing it: with a null new set, pthread_sigmask only
// fills `mask`.
bool blockedHere(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

}  // namespace

// A thread the client starts never runs the cleanup handlers; the starting thread's own mask is
// as it was.
TEST(SysCleanupRegistry, StartedThreadsBlockTheCleanupSignals) {
  std::promise<void> started, finish;
  std::thread thread = ostrel::sys::startThreadWithoutCleanupSignals([&] {
    started.set_value();
    finish.get_future().wait();
  });
  // Waiting here means the new thread exists before the threads are examined.
  started.get_future().wait();
  EXPECT_THAT(ostrel::testing::threadsTakingSignals(kCleanupSignals), ::testing::IsEmpty());
  for (int sig : kCleanupSignals) EXPECT_FALSE(blockedHere(sig)) << sig;
  finish.set_value();
  thread.join();
}

TEST(SysCleanupRegistry, BlockingNestsAndRestoresTheMask) {
  {
    ostrel::sys::CleanupSignalsBlocked outer;
    {
      ostrel::sys::CleanupSignalsBlocked inner;
      for (int sig : kCleanupSignals) EXPECT_TRUE(blockedHere(sig)) << sig;
    }
    for (int sig : kCleanupSignals) EXPECT_TRUE(blockedHere(sig)) << sig;
  }
  for (int sig : kCleanupSignals) EXPECT_FALSE(blockedHere(sig)) << sig;
}
