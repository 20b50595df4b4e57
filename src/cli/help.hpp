#pragma once
// Help pages and usage texts built from the command tree.
#include <string>

#include "cli/command.hpp"

namespace ostrel::cli {

// Gives `cmd` and every command below it the "-h, --help" switch, unless one defines "help".
void addHelpFlags(Command& cmd);
// The "Usage:" block of `cmd`: usage lines, available sub-commands, flags; ends with a line feed.
std::string usageText(const Command& cmd);
// The "Environment:" block of `cmd`: one line per variable it reads, descriptions aligned.
std::string environmentText(const Command& cmd);
// The help page of `cmd`: its long text (short text when empty), a blank line, its usage block
// and, when it names any, a blank line and its environment block.
std::string helpText(const Command& cmd);
// The flag table of `flags` (hidden ones left out), sorted by name, one flag per line, with
// descriptions aligned and non-empty defaults shown as " (default ...)".
std::string flagUsages(const FlagSet& flags);
// The placeholder of a flag's value in help ("string", "ints", ...); empty for a switch.
std::string flagValueName(FlagType type);

}  // namespace ostrel::cli
