// The real keyboard of the process: standard input switched with termios.
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "sys/terminal_restore.hpp"
#include "ui/prompt.hpp"
#include "ui/terminal.hpp"

namespace ostrel::ui {

namespace {

class TermiosKeyboard : public KeyboardMode {
 public:
  explicit TermiosKeyboard(int fd) : fd_(fd) {}

  void enterRaw() override {
    if (raw_ || tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    // Keys arrive one by one, unechoed; Ctrl-C is a byte the prompt turns into "interrupt", so the
    // prompt unwinds and restores the terminal itself. Output processing stays on.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // A signal sent with kill does not unwind: registered before the switch, the modes found come
    // back whenever one ends the process.
    onSignal_ = sys::TerminalRestore::modes(fd_, saved_);
    if (tcsetattr(fd_, TCSANOW, &raw) == 0) {
      raw_ = true;
    } else {
      onSignal_.reset();
    }
  }

  void restore() override {
    if (!raw_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    onSignal_.reset();
    raw_ = false;
  }

 private:
  int fd_;
  bool raw_ = false;
  termios saved_{};
  sys::TerminalRestore onSignal_;
};

}  // namespace

PromptIO& standardPromptIO() {
  static TermiosKeyboard keyboard(STDIN_FILENO);
  static PromptIO io{std::cin, std::cout, isatty(STDIN_FILENO) != 0, colorEnabled(), &keyboard};
  return io;
}

}  // namespace ostrel::ui
