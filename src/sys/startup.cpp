/*
 * Notes which signals the process inherited as ignored, resets SIGCHLD to its default and makes
 * the process non-dumpable; inheritedAsIgnored answers from that record and gives false until it
 * is complete.
 */
#include "sys/startup.hpp"

#include <signal.h>
#include <sys/prctl.h>

#include <atomic>

namespace ostrel::sys {

namespace {

sigset_t ignoredAtStart;
std::atomic<bool> noted{false};

}  // namespace

void prepareProcess() noexcept {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  sigemptyset(&ignoredAtStart);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sig == SIGCHLD || ::sigaction(sig, nullptr, &current) != 0) continue;
    // With SA_SIGINFO the handler lives in sa_sigaction, so sa_handler is not meaningful; such a
    // signal is not counted as ignored.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) {
      sigaddset(&ignoredAtStart, sig);
    }
  }
  noted.store(true);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGCHLD, &byDefault, nullptr);
}

bool inheritedAsIgnored(int signal) noexcept {
  return noted.load() && signal > 0 && signal < NSIG && sigismember(&ignoredAtStart, signal) == 1;
}

}  // namespace ostrel::sys
