#pragma once
// Shell completion. The scripts that the hidden "completion" command prints are thin: on every
// Tab they run the hidden "__complete" command with the words typed so far, and it answers from
// the command tree (sub-commands, flags, and the values that flags and commands declare), so
// that what is offered is always what this very executable accepts.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace ostrel::cli {

// The name of the hidden command that answers the scripts.
inline constexpr const char* kCompleteCommandName = "__complete";

// What completion offers for the word under the cursor.
struct Completions {
  std::vector<Candidate> candidates;  // in the order shown, each beginning with the word typed
  bool fileNames = false;             // no candidate fits: the shell offers file names instead
};

// Completes the last of `words`, the words of a command line after the program's name (the
// last one is the word under the cursor, possibly empty), against the tree under `root`.
Completions completeCommandLine(const Command& root, const std::vector<std::string>& words);

// The answer of "__complete" for `completions`: one line per candidate, "value" or
// "value<TAB>description", then ":files" or ":none" as the last line.
std::string completionReply(const Completions& completions);

// True when `args` (the command line after the program's name) runs "__complete": such a run
// only reads, so the start-up work that writes files is skipped for it.
bool isCompletionRequest(const std::vector<std::string>& args);

// A bash script that completes `root`'s program through "__complete".
std::string bashCompletion(const Command& root);
// A zsh script (#compdef, autoloadable as _<program>) that completes through "__complete".
std::string zshCompletion(const Command& root);
// A fish script that completes through "__complete".
std::string fishCompletion(const Command& root);

// Registers under `root` the hidden "completion" command, with one sub-command per shell that
// prints its script to `out`, and the hidden "__complete" command, which prints its answer to
// `out`.
void addCompletionCommand(Command& root, std::ostream& out);

}  // namespace ostrel::cli
