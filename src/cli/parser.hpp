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

// One command line parsed under its root: the command it names, with its flags set, and the
// words for its handler.
struct ParsedLine {
  Command& command;
  std::vector<std::string> args;  // positional arguments, or every word after a raw command
  bool raw = false;               // the command takes its words unparsed: no flag was read
};

// Gives every command under `root` its help flag, finds the command that `args` names and
// parses its flags (a command with raw arguments keeps its words as typed). Throws UsageError
// for an unknown command, flag or bad value; nothing runs.
ParsedLine parseCommandLine(Command& root, const std::vector<std::string>& args);

// Whether the parsed flags of `cmd` ask for its help page (-h/--help).
bool helpRequested(const Command& cmd);

// Runs a parsed line: prints the command's help to `out` (for -h/--help or a command without
// handler), runs the action of a switch given with one (--version), or checks the arguments
// and runs the handler. UsageError reports broken argument rules; the handler's own exceptions
// pass through.
void runParsedLine(const ParsedLine& line, std::ostream& out);

// parseCommandLine, then runParsedLine.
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
