#pragma once
// What to put back on the terminal when a stop signal ends the process. Prompts, the spinner and
// the upload line change the terminal for a while (keys one by one without echo or signals, a
// hidden cursor, a line redrawn in place); while a change lasts, its undoing is registered here,
// and the stop-signal thread (sys/stop_signals.hpp) runs every registered undoing before the
// process ends of the signal. Registrations are kept in a fixed table that the signal thread only
// reads, so it never meets one half written.
#include <termios.h>

namespace ostrel::sys {

// One registered undoing, given up when the object goes away.
class TerminalRestore {
 public:
  TerminalRestore() = default;
  // On a signal, set `modes` on the terminal `fd`. Nothing is registered for a negative `fd`.
  static TerminalRestore modes(int fd, const termios& modes);
  // On a signal, write `text` to `fd` (after every mode has been set). `text` must outlive the
  // registration (a string literal); nothing is registered for a negative `fd`.
  static TerminalRestore text(int fd, const char* text);

  TerminalRestore(TerminalRestore&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  TerminalRestore& operator=(TerminalRestore&& other) noexcept;
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;
  ~TerminalRestore() { reset(); }

  // Gives the registration up now.
  void reset() noexcept;
  // Whether something is registered (false when the table was full or `fd` negative).
  explicit operator bool() const noexcept { return slot_ >= 0; }

 private:
  explicit TerminalRestore(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// Sets every registered mode, then writes every registered text: what the stop-signal thread
// does before the process ends of a signal.
void restoreTerminalNow() noexcept;

}  // namespace ostrel::sys
