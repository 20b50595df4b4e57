#pragma once
// The "help [command]" command: finds the named command with the parser and prints its help
// page. Kept apart from help.* so that help pages and the parser do not include each other.
#include <iosfwd>

#include "cli/command.hpp"

namespace ostrel::cli {

// Registers the "help [command]" command under `root`; it prints the named command's help to
// `out`.
void addHelpCommand(Command& root, std::ostream& out);

}  // namespace ostrel::cli
