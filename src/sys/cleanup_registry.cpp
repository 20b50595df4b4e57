#include "sys/cleanup_registry.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace ostrel::sys {
namespace {

constexpr int kSlotCount = 32;

enum SlotState : int { Free = 0, Busy = 1, Active = 2 };

struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};

Slot slots[kSlotCount];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void onSignal(int sig) {
  int savedErrno = errno;
  removeRegisteredPaths();
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& previous = previousActions[i];
    bool chained = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
                   previous.sa_handler != SIG_IGN;
    if (chained) {
      previous.sa_handler(sig);
      errno = savedErrno;
      return;
    }
  }
  // Die of the same signal so that the parent sees the usual status.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = savedErrno;
}

void installHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &previousActions[i]);
    // A signal the process was started with ignored (nohup, a background job of a script)
    // stays ignored: it neither ends the command nor removes the files the command still needs.
    const struct sigaction& previous = previousActions[i];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, nullptr);
  }
}

}  // namespace

int registerCleanupPath(const std::string& path) {
  static std::once_flag installed;
  if (path.size() >= PATH_MAX) return -1;
  std::call_once(installed, installHandlers);
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Busy)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(Active);
    return i;
  }
  return -1;
}

void unregisterCleanupPath(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  // Busy first: a handler running meanwhile must not read a path being reused.
  slots[slot].state.store(Busy);
  slots[slot].path[0] = '\0';
  slots[slot].state.store(Free);
}

int registeredCleanupPathCount() {
  int count = 0;
  for (const Slot& slot : slots) count += slot.state.load() == Active ? 1 : 0;
  return count;
}

void removeRegisteredPaths() noexcept {
  for (Slot& slot : slots) {
    if (slot.state.load() == Active) unlink(slot.path);
  }
}

}  // namespace ostrel::sys
