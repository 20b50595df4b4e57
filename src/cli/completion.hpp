#pragma once
// Shell completion scripts generated from the command tree, and the hidden command that
// prints them.
#include <iosfwd>
#include <string>

#include "cli/command.hpp"

namespace ostrel::cli {

// A bash script completing the commands and flags of the tree under `root`.
std::string bashCompletion(const Command& root);
// A zsh script (#compdef) completing the commands and flags of the tree under `root`.
std::string zshCompletion(const Command& root);
// A fish script completing the commands and flags of the tree under `root`.
std::string fishCompletion(const Command& root);
// Registers the hidden "completion" command under `root`, with one sub-command per shell.
void addCompletionCommand(Command& root, std::ostream& out);

}  // namespace ostrel::cli
