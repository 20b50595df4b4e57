#pragma once
// Facts about the terminal that standard output goes to.
#include <iosfwd>

namespace ostrel::ui {

// True when standard output is a terminal.
bool stdoutIsTerminal();
// True when output may be coloured: standard output is a terminal, NO_COLOR is not set and
// TERM is not "dumb".
bool colorEnabled();
// The column count of standard output's terminal; 80 when it is not a terminal or unknown.
int terminalWidth();
// The descriptor that `out` writes to when it is the process's standard output (1) or standard
// error (2) stream; -1 for any other stream.
int descriptorOf(const std::ostream& out);

}  // namespace ostrel::ui
