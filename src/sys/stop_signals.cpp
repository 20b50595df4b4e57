#include "sys/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include "sys/cleanup_registry.hpp"
#include "sys/terminal_restore.hpp"

namespace ostrel::sys {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct WatchedChild {
  int pid = 0;
  int terminalFd = -1;
  int received = 0;
};

struct SignalState {
  std::recursive_mutex lock;
  std::condition_variable_any childrenChanged;
  std::vector<WatchedChild> children;  // under `lock`
  sigset_t taken{};                    // the stop signals the signal thread takes
};

// Never destroyed: the signal thread may still act while the process exits.
SignalState& signalState() {
  static SignalState* state = new SignalState;
  return *state;
}

bool isIgnored(int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

// Ends the process of `sig` as its default action does; 128 + sig should that not end it.
[[noreturn]] void dieOf(int sig) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

// Passes `sig` on to every watched child's process group and notes it; false when no child is
// watched. The terminal sends its signals to its foreground group, so a child holding the
// terminal had a signal the terminal sent already.
bool passOn(SignalState& state, int sig, const siginfo_t& info) {
  if (state.children.empty()) return false;
  const bool fromTerminal = info.si_code == SI_KERNEL;
  for (WatchedChild& child : state.children) {
    child.received = sig;
    if (fromTerminal && child.terminalFd >= 0) continue;
    ::kill(-child.pid, sig);
  }
  return true;
}

void* takeSignals(void*) {
  SignalState& state = signalState();
  // Putting the terminal's modes back from a background job must not stop the process.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&state.taken, &info);
    if (sig < 0) continue;
    std::lock_guard lock(state.lock);
    if (passOn(state, sig, info)) continue;
    restoreTerminalNow();
    removeRegisteredPaths();
    dieOf(sig);
  }
}

void onBrokenPipe(int) {
  removeRegisteredPaths();
  ::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);
}

}  // namespace

void startStopSignals() noexcept {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  SignalState& state = signalState();
  sigemptyset(&state.taken);
  for (int sig : kStopSignals) {
    if (!isIgnored(sig)) sigaddset(&state.taken, sig);
  }
  ::pthread_sigmask(SIG_BLOCK, &state.taken, nullptr);
  if (!isIgnored(SIGPIPE)) {
    struct sigaction action {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
  }
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, takeSignals, nullptr) == 0) {
    ::pthread_detach(thread);
  } else {
    // Without the thread the signals would wait for ever: they keep their default actions.
    ::pthread_sigmask(SIG_UNBLOCK, &state.taken, nullptr);
  }
}

StopSignalsHeld::StopSignalsHeld() noexcept { signalState().lock.lock(); }

StopSignalsHeld::~StopSignalsHeld() { signalState().lock.unlock(); }

void watchChild(int pid, int terminalFd) {
  SignalState& state = signalState();
  std::lock_guard lock(state.lock);
  state.children.push_back({pid, terminalFd, 0});
}

int unwatchChild(int pid) {
  SignalState& state = signalState();
  int received = 0;
  {
    std::lock_guard lock(state.lock);
    auto it = std::find_if(state.children.begin(), state.children.end(),
                           [pid](const WatchedChild& child) { return child.pid == pid; });
    if (it == state.children.end()) return 0;
    received = it->received;
    state.children.erase(it);
  }
  state.childrenChanged.notify_all();
  return received;
}

void visitWatchedChildren(const std::function<void(int pid)>& visit) {
  SignalState& state = signalState();
  std::lock_guard lock(state.lock);
  for (const WatchedChild& child : state.children) visit(child.pid);
}

bool awaitNoWatchedChildren(long milliseconds) {
  SignalState& state = signalState();
  std::unique_lock lock(state.lock);
  return state.childrenChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                        [&state] { return state.children.empty(); });
}

void endBySignal(int signal) {
  std::cout.flush();
  std::fflush(nullptr);
  // Should the signal thread be ending the process already, it finishes that first.
  StopSignalsHeld held;
  restoreTerminalNow();
  removeRegisteredPaths();
  dieOf(signal);
}

}  // namespace ostrel::sys
