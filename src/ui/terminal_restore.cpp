#include "ui/terminal_restore.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace ostrel::ui {
namespace {

// A prompt holds two registrations, the spinner or the upload line one; a few spare.
constexpr int kSlotCount = 8;

enum SlotState : int { Free = 0, Busy = 1, Active = 2 };
enum class Kind { Modes, Text };

struct Slot {
  std::atomic<int> state{Free};
  Kind kind = Kind::Text;
  int fd = -1;
  termios modes{};
  const char* text = nullptr;
  size_t length = 0;
};

Slot slots[kSlotCount];

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction previousActions[std::size(kSignals)];
bool installedOn[std::size(kSignals)];  // under `bookkeeping`

// Registration and release; the handlers never take it.
std::mutex bookkeeping;
int activeCount = 0;  // under `bookkeeping`

std::atomic<bool> signalled{false};

void writeFully(int fd, const char* text, size_t length) noexcept {
  while (length > 0) {
    ssize_t written = ::write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

bool isOurs(const struct sigaction& action);

void onSignal(int sig) {
  int savedErrno = errno;
  struct sigaction next {};
  sigemptyset(&next.sa_mask);
  next.sa_handler = SIG_DFL;
  // A second arrival comes from a handler installed after ours that passes signals on to the
  // one it found (ours), while ours passed it back to that one: ending by the default stops the
  // two from handing the signal to each other for ever.
  if (!signalled.exchange(true)) {
    restoreTerminalNow();
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == sig) next = previousActions[i];
    }
    if (isOurs(next)) next.sa_handler = SIG_DFL;
  }
  // The signal takes its course with that action as soon as this handler returns (the signal
  // is blocked until then).
  ::sigaction(sig, &next, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

bool isOurs(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == onSignal;
}

bool isIgnored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// Puts our handler on each signal, keeping the action found to run after it. A signal found
// ignored (nohup) stays ignored.
void installHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    installedOn[i] = !isIgnored(current);
    if (!installedOn[i] || isOurs(current)) continue;
    previousActions[i] = current;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No other of these signals runs its action halfway through ours, and a run in the
    // background may set the terminal's modes without being stopped for it.
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaddset(&action.sa_mask, SIGTTOU);
    action.sa_flags = SA_RESTART;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

// Puts back the actions found, where ours is still in place; a handler installed after ours
// stays, and calls ours, which then only passes the signal on.
void uninstallHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (!installedOn[i]) continue;
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    if (isOurs(current)) ::sigaction(kSignals[i], &previousActions[i], nullptr);
  }
}

int occupy(Kind kind, int fd, const termios* modes, const char* text) {
  if (fd < 0) return -1;
  std::lock_guard lock(bookkeeping);
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load() != Free) continue;
    slot.state.store(Busy);
    slot.kind = kind;
    slot.fd = fd;
    if (modes != nullptr) slot.modes = *modes;
    slot.text = text;
    slot.length = text != nullptr ? std::strlen(text) : 0;
    slot.state.store(Active);
    if (activeCount++ == 0) installHandlers();
    return i;
  }
  return -1;
}

void release(int slot) noexcept {
  std::lock_guard lock(bookkeeping);
  slots[slot].state.store(Free);
  if (--activeCount == 0) uninstallHandlers();
}

}  // namespace

TerminalRestore TerminalRestore::modes(int fd, const termios& modes) {
  return TerminalRestore(occupy(Kind::Modes, fd, &modes, nullptr));
}

TerminalRestore TerminalRestore::text(int fd, const char* text) {
  return TerminalRestore(occupy(Kind::Text, fd, nullptr, text));
}

TerminalRestore& TerminalRestore::operator=(TerminalRestore&& other) noexcept {
  if (this != &other) {
    reset();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void TerminalRestore::reset() noexcept {
  if (slot_ < 0) return;
  release(slot_);
  slot_ = -1;
}

void restoreTerminalNow() noexcept {
  // Modes first: the texts are then written with the output processing the user had.
  for (const Slot& slot : slots) {
    if (slot.state.load() == Active && slot.kind == Kind::Modes) {
      ::tcsetattr(slot.fd, TCSANOW, &slot.modes);
    }
  }
  for (const Slot& slot : slots) {
    if (slot.state.load() == Active && slot.kind == Kind::Text) {
      writeFully(slot.fd, slot.text, slot.length);
    }
  }
}

}  // namespace ostrel::ui
