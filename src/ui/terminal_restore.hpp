#pragma once
// Putting the terminal back when a signal ends the process. Prompts, the spinner and the upload
// line change the terminal for a while (keys one by one without echo or signals, a hidden cursor,
// a line redrawn in place); while a change lasts, its undoing is registered here. TERM, HUP, INT
// and QUIT then first undo every registered change and then take their course as before: the
// action that was in place when the first change was registered (the default, which ends the
// process of that signal, or a handler of the program, which runs next). A signal the process
// was started with ignored stays ignored. The handlers only read a fixed table and call
// tcsetattr, write, sigaction and raise, so they are async-signal-safe.
#include <termios.h>

namespace ostrel::ui {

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

// Does what the signal handlers do first: sets every registered mode, then writes every
// registered text (for tests).
void restoreTerminalNow() noexcept;

}  // namespace ostrel::ui
