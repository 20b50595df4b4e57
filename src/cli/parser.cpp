/*
 * Parses a command line in three steps. findCommand walks the non-flag words down the tree,
 * FlagParser sets the found command's flags and collects positionals, and checkArgs applies the
 * positional rule. runParsedLine then chooses between help, a switch's action and the handler.
 * Flag values are stored in the command's flag set, so parsing changes the tree, and runParsedLine
 * reads that state afterwards. Errors are thrown as UsageError carrying the command whose usage
 * the report shows.
 */
#include "cli/parser.hpp"

#include <fmt/format.h>

#include <ostream>

#include "cli/flag_value.hpp"
#include "cli/help.hpp"
#include "cli/suggest.hpp"

namespace ostrel::cli {

namespace {

// An unknown flag (nullptr) counts as taking no value, so it never swallows the next word.
bool takesValue(const Flag* flag) { return flag != nullptr && flag->type != FlagType::Bool; }

// The non-flag words of `args` as seen from `cmd`, stopping at "--"; a value that follows a
// flag of `cmd` needing one is skipped with it.
std::vector<std::string> wordsWithoutFlags(const std::vector<std::string>& args,
                                           const Command& cmd) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.rfind("--", 0) == 0) {
      // "--name value" skips the value only when `name` is a valued flag of `cmd` itself;
      // "--name=value" is one word and skips nothing.
      if (s.find('=') == std::string::npos && takesValue(cmd.flags.find(s.substr(2)))) ++i;
    } else if (s.size() > 1 && s[0] == '-') {
      // Only a lone "-o value" skips its value; a grouped "-vo value" keeps value as a word.
      if (s.size() == 2 && takesValue(cmd.flags.findShort(s[1]))) ++i;
    } else {
      words.push_back(s);
    }
  }
  return words;
}

std::vector<std::string> withoutFirst(const std::vector<std::string>& args,
                                      const std::string& word) {
  std::vector<std::string> rest;
  bool removed = false;
  bool afterDashes = false;
  for (const std::string& s : args) {
    if (s == "--") afterDashes = true;
    // Drops the first copy of `word` before "--" and keeps every other word, flags included, in
    // order.
    if (!removed && !afterDashes && s == word) {
      removed = true;
      continue;
    }
    rest.push_back(s);
  }
  return rest;
}

// The first switch with an action that the command line gave, or nullptr.
const Flag* givenAction(const Command& cmd) {
  for (const auto& flag : cmd.flags.all()) {
    // Only set Bool flags with an action count, and the first of them in all() order wins.
    if (flag->action && flag->type == FlagType::Bool && flag->boolValue) return flag.get();
  }
  return nullptr;
}

std::string displayName(const Flag& flag) {
  return flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
}

class FlagParser {
 public:
  FlagParser(Command& cmd, const std::vector<std::string>& args) : cmd_(cmd), args_(args) {}

  std::vector<std::string> run() {
    while (next_ < args_.size()) {
      // next_ is advanced first, so parseLong and parseShorthands can take the following word as a
      // value through next_.
      const std::string& s = args_[next_++];
      // Non-dash words and a lone "-" are positional.
      if (s.size() < 2 || s[0] != '-') {
        positional_.push_back(s);
      } else if (s == "--") {
        // Everything after "--" is positional, even words starting with '-'; the "--" itself is
        // dropped.
        positional_.insert(positional_.end(), args_.begin() + static_cast<long>(next_),
                           args_.end());
        break;
      } else if (s[1] == '-') {
        parseLong(s);
      } else {
        parseShorthands(s);
      }
    }
    return positional_;
  }

 private:
  [[noreturn]] void fail(const std::string& message) {
    throw UsageError(UsageError::Kind::BadUsage, cmd_, message);
  }

  void assign(Flag& flag, const std::string& value) {
    try {
      cmd_.flags.set(flag, value);
    } catch (const Error& e) {
      fail(fmt::format("invalid argument {} for {} flag: {}", quoted(value),
                       quoted(displayName(flag)), e.what()));
    }
  }

  void parseLong(const std::string& word) {
    std::string body = word.substr(2);
    size_t eq = body.find('=');
    std::string name = body.substr(0, eq);
    // Rejects forms such as "---x" and "--=v".
    if (name.empty() || name[0] == '-' || name[0] == '=') fail("bad flag syntax: " + word);
    Flag* flag = cmd_.flags.find(name);
    if (flag == nullptr) fail("unknown flag: --" + name);
    // An explicit "=value" is used even for Bool flags, so "--verbose=false" works. A Bool flag
    // without one becomes "true", and any other flag takes the next word whatever it looks like.
    if (eq != std::string::npos) {
      assign(*flag, body.substr(eq + 1));
    } else if (flag->type == FlagType::Bool) {
      assign(*flag, "true");
    } else if (next_ < args_.size()) {
      assign(*flag, args_[next_++]);
    } else {
      fail("flag needs an argument: " + word);
    }
  }

  void parseShorthands(const std::string& word) {
    std::string letters = word.substr(1);
    for (size_t i = 0; i < letters.size(); ++i) {
      char letter = letters[i];
      Flag* flag = cmd_.flags.findShort(letter);
      if (flag == nullptr) {
        fail(fmt::format("unknown shorthand flag: '{}' in {}", letter, word));
      }
      // "-o=v" sets o to "v"; in "-vo=x" v is set to true first, then o to "x", and the group
      // ends.
      if (i + 1 < letters.size() && letters[i + 1] == '=') {
        assign(*flag, letters.substr(i + 2));
        return;
      }
      if (flag->type == FlagType::Bool) {
        assign(*flag, "true");
        continue;
      }
      // The rest of the group is the value, so "-vofile" sets v, then gives "file" to o; a value
      // always ends the group.
      if (i + 1 < letters.size()) {
        assign(*flag, letters.substr(i + 1));
      } else if (next_ < args_.size()) {
        assign(*flag, args_[next_++]);
      } else {
        fail(fmt::format("flag needs an argument: '{}' in {}", letter, word));
      }
      return;
    }
  }

  Command& cmd_;
  // args_ is held by reference; parseFlags keeps the vector alive for the whole run.
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  std::vector<std::string> positional_;
};

}  // namespace

FoundCommand findCommand(Command& root, const std::vector<std::string>& args) {
  Command* cmd = &root;
  std::vector<std::string> rest = args;
  while (true) {
    std::vector<std::string> words = wordsWithoutFlags(rest, *cmd);
    // With no words left, cmd is the deepest command the line names.
    if (words.empty()) break;
    Command* child = cmd->findChild(words[0]);
    if (child == nullptr) {
      // Under the root, a word that names no command is a typing mistake; deeper down it is
      // a positional argument for the command's handler to judge.
      if (cmd->parent == nullptr && !cmd->children.empty() &&
          cmd->args.kind == ArgRule::Kind::Any) {
        std::string message =
            fmt::format("unknown command {} for {}", quoted(words[0]), quoted(cmd->commandPath()));
        std::vector<std::string> suggestions = suggestionsFor(*cmd, words[0]);
        if (!suggestions.empty()) {
          message += "\n\nDid you mean this?\n";
          for (const std::string& s : suggestions) message += "\t" + s + "\n";
        }
        throw UsageError(UsageError::Kind::UnknownCommand, *cmd, message);
      }
      break;
    }
    // Only the command word is removed. Flags given before a subcommand's name stay in rest and
    // are parsed by the final command.
    rest = withoutFirst(rest, words[0]);
    cmd = child;
  }
  return {*cmd, rest};
}

std::vector<std::string> parseFlags(Command& cmd, const std::vector<std::string>& args) {
  return FlagParser(cmd, args).run();
}

void checkArgs(const Command& cmd, const std::vector<std::string>& positional) {
  int received = static_cast<int>(positional.size());
  switch (cmd.args.kind) {
    case ArgRule::Kind::Any:
      return;
    case ArgRule::Kind::Exactly:
      if (received != cmd.args.count) {
        throw UsageError(UsageError::Kind::BadUsage, cmd,
                         fmt::format("accepts {} arg(s), received {}", cmd.args.count, received));
      }
      return;
    case ArgRule::Kind::AtMost:
      if (received > cmd.args.count) {
        throw UsageError(
            UsageError::Kind::BadUsage, cmd,
            fmt::format("accepts at most {} arg(s), received {}", cmd.args.count, received));
      }
      return;
  }
}

ParsedLine parseCommandLine(Command& root, const std::vector<std::string>& args) {
  addHelpFlags(root);
  FoundCommand found = findCommand(root, args);
  Command& cmd = found.command;
  // Only a runnable raw command skips flag parsing; a raw command without a handler is parsed
  // normally, so its help can still be printed.
  if (cmd.rawArguments && cmd.runnable()) return {cmd, std::move(found.args), true};
  return {cmd, parseFlags(cmd, found.args), false};
}

bool helpRequested(const Command& cmd) {
  const Flag* help = cmd.flags.find("help");
  return help != nullptr && help->type == FlagType::Bool && help->boolValue;
}

void runParsedLine(const ParsedLine& line, std::ostream& out) {
  Command& cmd = line.command;
  // A raw command runs before any help check, because its flags were never read.
  if (line.raw) {
    cmd.run(cmd, line.args);
    return;
  }
  // Help and a switch action come before checkArgs, so "-h" shows help even when the positional
  // count is wrong.
  if (helpRequested(cmd)) {
    out << helpText(cmd);
    return;
  }
  if (const Flag* given = givenAction(cmd)) {
    given->action();
    return;
  }
  // A command without a handler prints its help rather than failing.
  if (!cmd.runnable()) {
    out << helpText(cmd);
    return;
  }
  checkArgs(cmd, line.args);
  cmd.run(cmd, line.args);
}

void executeCommandLine(Command& root, const std::vector<std::string>& args, std::ostream& out) {
  runParsedLine(parseCommandLine(root, args), out);
}

bool switchRequested(const std::vector<std::string>& args, const std::string& name) {
  const std::string bare = "--" + name;
  const std::string withValue = bare + "=";
  bool on = false;
  for (const std::string& word : args) {
    // Only words before "--" are judged, one at a time, so a later word overrides an earlier one.
    if (word == "--") break;
    if (word == bare) {
      on = true;
    } else if (word.rfind(withValue, 0) == 0) {
      try {
        on = parseBoolValue(word.substr(withValue.size()));
      } catch (const Error&) {
        // A value that does not parse as a Boolean turns the switch on.
        on = true;
      }
    }
  }
  return on;
}

void reportUsageError(const UsageError& error, std::ostream& err) {
  err << "Error: " << error.what() << "\n";
  if (error.kind == UsageError::Kind::UnknownCommand) {
    // An unknown command gets only the hint line, not a usage block.
    err << "Run '" << error.command->commandPath() << " --help' for usage.\n";
  } else {
    err << usageText(*error.command) << "\n";
  }
}

}  // namespace ostrel::cli
