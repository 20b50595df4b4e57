#include "sys/terminal_restore.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ostrel::sys {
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

// Constant-initialised: untouched until something is registered.
constinit Slot slots[kSlotCount];

void writeFully(int fd, const char* text, size_t length) noexcept {
  while (length > 0) {
    ssize_t written = ::write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

int occupy(Kind kind, int fd, const termios* modes, const char* text) {
  if (fd < 0) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& slot = slots[i];
    int expected = Free;
    // Busy while it is filled in: the signal thread reads Active slots only.
    if (!slot.state.compare_exchange_strong(expected, Busy)) continue;
    slot.kind = kind;
    slot.fd = fd;
    if (modes != nullptr) slot.modes = *modes;
    slot.text = text;
    slot.length = text != nullptr ? std::strlen(text) : 0;
    slot.state.store(Active);
    return i;
  }
  return -1;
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
  slots[slot_].state.store(Free);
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

}  // namespace ostrel::sys
