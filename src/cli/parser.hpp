#pragma once
// The command-line parser: finds the command named by the leading words, parses its flags,
// checks its positional-argument rule and runs its handler or prints its help.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "error.hpp"

namespace ostrel::cli {

// A command-line error found before any handler runs (unknown command or flag, bad flag value,
// wrong number of positional arguments). what() is the error text.
class UsageError : public Error {
 public:
  enum class Kind { UnknownCommand, BadUsage };
  UsageError(Kind kind, const Command& command, const std::string& message)
      : Error(message), kind(kind), command(&command) {}

  Kind kind;
  const Command* command;  // the command whose usage or help the report points at
};

// The command named by the leading non-flag words of `args` and the words left for it.
struct FoundCommand {
  Command& command;
  std::vector<std::string> args;
};

// Walks `args` down from `root`. An unknown first word under the root throws UsageError
// (UnknownCommand) with suggestions of similarly spelled commands.
FoundCommand findCommand(Command& root, const std::vector<std::string>& args);

// Parses `args` as flags of `cmd` (flags and positionals may mix; "--" ends the flags) and
// returns the positional arguments. Throws UsageError (BadUsage) on a bad flag or value.
std::vector<std::string> parseFlags(Command& cmd, const std::vector<std::string>& args);

// Checks `cmd`'s positional-argument rule; throws UsageError (BadUsage) when it is broken.
void checkArgs(const Command& cmd, const std::vector<std::string>& positional);

// Runs one command line under `root`: finds the command, parses its flags, and prints its help
// to `out` (for -h/--help or a command without handler), runs the action of a switch given with
// one (--version), or checks the arguments and runs the handler. A command with raw arguments
// gets every word after it unparsed. UsageError reports a parser error; the handler's own
// exceptions pass through.
void executeCommandLine(Command& root, const std::vector<std::string>& args, std::ostream& out);

// Whether the words of `args` before "--" turn the switch `--<name>` on, judged by the words
// alone, for a line that may not parse: the last of "--<name>" (on) and "--<name>=<value>" (off
// only for a value that reads as false; "--<name>=maybe" counts as meaning it) decides; without
// either it is off.
bool switchRequested(const std::vector<std::string>& args, const std::string& name);

// Writes the parser's report of `error` to `err`: "Error: " and the text, then the hint to run
// "--help" (unknown command) or the command's usage block.
void reportUsageError(const UsageError& error, std::ostream& err);

}  // namespace ostrel::cli
