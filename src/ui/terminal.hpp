#pragma once
// Facts about the terminal that standard output goes to.

namespace ostrel::ui {

// True when standard output is a terminal.
bool stdoutIsTerminal();
// True when output may be coloured: standard output is a terminal, NO_COLOR is not set and
// TERM is not "dumb".
bool colorEnabled();
// The column count of standard output's terminal; 80 when it is not a terminal or unknown.
int terminalWidth();

}  // namespace ostrel::ui
