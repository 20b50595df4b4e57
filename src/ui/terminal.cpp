/*
 * Answers questions about standard output from the environment, isatty and ioctl, and maps the
 * standard streams to their descriptors.
 */
#include "ui/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace ostrel::ui {

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool colorEnabled() {
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return stdoutIsTerminal();
}

int terminalWidth() {
  struct winsize size {};
  // A failing ioctl or a reported width of zero falls back to 80.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int descriptorOf(const std::ostream& out) {
  if (&out == &std::cout) return STDOUT_FILENO;
  if (&out == &std::cerr || &out == &std::clog) return STDERR_FILENO;
  return -1;
}

}  // namespace ostrel::ui
