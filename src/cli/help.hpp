#pragma once
// Help pages and usage texts built from the command tree.
#include <string>

#include "cli/command.hpp"

namespace ostrel::cli {

// Gives `cmd` and every command below it the "-h, --help" switch, unless one defines "help".
void addHelpFlags(Command& cmd);
// The "Usage:" block of `cmd`: usage lines, available sub-commands, flags; ends with a line feed.
std::string usageText(const Command& cmd);
// The help page of `cmd`: its long text (short text when empty), a blank line, its usage block.
std::string helpText(const Command& cmd);
// The flag table of `flags` (hidden ones left out), sorted by name, one flag per line, with
// descriptions aligned and non-empty defaults shown as " (default ...)".
std::string flagUsages(const FlagSet& flags);
// The placeholder of a flag's value in help ("string", "ints", ...); empty for a switch.
std::string flagValueName(FlagType type);

}  // namespace ostrel::cli
