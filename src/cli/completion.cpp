/*
 * Answers shell completion by replaying the words before the cursor the way the parser reads them,
 * then choosing what fits the last word. `locate` walks those words and tracks the current
 * command, its positional arguments, a flag still waiting for a value, and whether "--" was seen.
 * `completeCommandLine` uses that position to pick flag values, flag names, or sub-commands and
 * argument values. `fitting` then filters the choice by the typed prefix, and `completionReply`
 * writes it as lines ending in ":files" or ":none". The commands registered by
 * `addCompletionCommand` keep pointers to `root` and `out`, so both must outlive any run of those
 * commands.
 */
#include "cli/completion.hpp"

#include <algorithm>
#include <ostream>

namespace ostrel::cli {

namespace {

bool takesValue(const Flag* flag) { return flag != nullptr && flag->type != FlagType::Bool; }

bool startsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix fits every text; a prefix longer than `text` never fits, because `compare`
  // clamps the compared part to what `text` holds.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// One line of a help text, without the characters that separate the fields of the reply.
std::string descriptionOf(const std::string& text) {
  // When there is no line feed, `find` gives npos and `substr` keeps the whole text.
  std::string line = text.substr(0, text.find('\n'));
  for (char& c : line) {
    if (c == '\t' || c == '\r') c = ' ';
  }
  return line;
}

// Where the word under the cursor stands, found by reading the words before it as the parser
// would: the command they lead to, the positional arguments given to it, and whether the word
// is the value of a flag or follows "--".
struct Position {
  const Command* command;
  std::vector<std::string> positional;
  const Flag* valueOf = nullptr;
  bool afterDashes = false;
};

// The flag of `cmd` whose value the word after `word` is ("-e" or "-ae" of a value flag `e`),
// or nullptr. Letters after the value flag's own are its value ("-eFOO=1").
const Flag* shorthandWaitingForValue(const Command& cmd, const std::string& word) {
  // Starts after the dash and reads the letters as a group of shorthands. For "-ae" with `a` a
  // switch and `e` a value flag, `e` is last and is returned. For "-eFOO", `e` is not last, so
  // nullptr is returned. An unknown letter stops the scan with nullptr.
  for (size_t i = 1; i < word.size(); ++i) {
    const Flag* flag = cmd.flags.findShort(word[i]);
    if (flag == nullptr) return nullptr;
    if (takesValue(flag)) return i + 1 == word.size() ? flag : nullptr;
  }
  return nullptr;
}

Position locate(const Command& root, const std::vector<std::string>& words) {
  Position at{&root, {}};
  for (const std::string& word : words) {
    // The word after a value flag is consumed as its value, whatever it looks like, even "--" or a
    // command's name.
    if (at.valueOf != nullptr) {
      at.valueOf = nullptr;
    } else if (at.afterDashes) {
      at.positional.push_back(word);
    } else if (word == "--") {
      at.afterDashes = true;
    } else if (startsWith(word, "--")) {
      // Only a flag that is found and takes a value makes the next word its value; unknown flags
      // and switches leave the next word to be read normally. Flags are looked up in the command
      // reached so far.
      const Flag* flag = at.command->flags.find(word.substr(2));
      if (takesValue(flag)) at.valueOf = flag;
    } else if (word.size() > 1 && word[0] == '-') {
      at.valueOf = shorthandWaitingForValue(*at.command, word);
    } else if (const Command* child = at.positional.empty() ? at.command->findChild(word) : nullptr;
               child != nullptr) {
      // Sub-command names are matched only before the first positional argument; after one, every
      // word is a positional, even a command's name.
      at.command = child;
    } else {
      at.positional.push_back(word);
    }
  }
  return at;
}

// The candidates of `all` that begin with `typed`, each written after `prefix`.
Completions fitting(const std::vector<Candidate>& all, const std::string& prefix,
                    const std::string& typed, bool fileNames) {
  Completions result;
  for (const Candidate& candidate : all) {
    // A value that would break the reply's lines cannot be offered.
    if (candidate.value.find_first_of("\t\n") != std::string::npos) continue;
    if (!startsWith(candidate.value, typed)) continue;
    // The value is written after `prefix`, so a candidate for "--out=ab" comes back as "--out=..."
    // and begins with the whole word typed.
    result.candidates.push_back({prefix + candidate.value, descriptionOf(candidate.description)});
  }
  // File names are offered only when nothing fits and the source of the candidates allows them.
  result.fileNames = fileNames && result.candidates.empty();
  return result;
}

Completions valuesOf(const Flag& flag, const std::vector<std::string>& positional,
                     const std::string& prefix, const std::string& typed) {
  std::vector<Candidate> all;
  // Without a candidates function the list stays empty, and only the flag's fileNames setting
  // decides the reply.
  if (flag.completion.candidates) all = flag.completion.candidates(positional);
  return fitting(all, prefix, typed, flag.completion.fileNames);
}

// The visible flags of `cmd` by name, as its help page lists them, each followed by its short
// form.
Completions flagsOf(const Command& cmd, const std::string& typed) {
  std::vector<const Flag*> sorted;
  for (const auto& flag : cmd.flags.all()) {
    if (!flag->hidden) sorted.push_back(flag.get());
  }
  // Sorted by long name to match the help page. Each short form is listed right after its long
  // form, so "-" matches both and "--" matches only long forms.
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<Candidate> all;
  for (const Flag* flag : sorted) {
    all.push_back({"--" + flag->name, flag->usage});
    if (!flag->shorthand.empty()) all.push_back({"-" + flag->shorthand, flag->usage});
  }
  return fitting(all, "", typed, false);
}

// Whether `cmd` takes one more positional argument after `given` of them.
bool takesAnotherArgument(const Command& cmd, size_t given) {
  // A command that cannot run takes no arguments, so file names are never offered for it.
  if (!cmd.runnable()) return false;
  switch (cmd.args.kind) {
    case ArgRule::Kind::Any:
      return true;
    case ArgRule::Kind::Exactly:
    case ArgRule::Kind::AtMost:
      // With a count of 2, one given argument leaves room for another (1 < 2), but two given do
      // not.
      return given < static_cast<size_t>(cmd.args.count);
  }
  return true;
}

Completions argumentsOf(const Command& cmd, const std::vector<std::string>& positional,
                        const std::string& typed) {
  std::vector<Candidate> all;
  // Sub-commands are offered only where `locate` would still accept one, that is, before any
  // positional argument.
  if (positional.empty()) {
    for (const Command* child : cmd.sortedChildren()) {
      if (!child->hidden) all.push_back({child->name(), child->shortHelp});
    }
  }
  // File names need both room for another argument and, when the command declares argument
  // completion, that declaration's consent. They are still offered only if no candidate fits.
  bool fileNames = takesAnotherArgument(cmd, positional.size());
  if (cmd.argumentCompletion) {
    if (cmd.argumentCompletion->candidates) {
      std::vector<Candidate> values = cmd.argumentCompletion->candidates(positional);
      all.insert(all.end(), values.begin(), values.end());
    }
    fileNames = fileNames && cmd.argumentCompletion->fileNames;
  }
  return fitting(all, "", typed, fileNames);
}

}  // namespace

Completions completeCommandLine(const Command& root, const std::vector<std::string>& words) {
  // With no words at all, the current word is empty and `locate` gets nothing, so completion
  // starts at `root`.
  const std::string current = words.empty() ? "" : words.back();
  Position at = locate(
      root, words.empty() ? words : std::vector<std::string>(words.begin(), words.end() - 1));
  if (at.valueOf != nullptr) return valuesOf(*at.valueOf, at.positional, "", current);
  // After "--" every word is a positional argument, so no candidate is offered and the shell
  // completes file names.
  if (at.afterDashes) return {{}, true};
  if (startsWith(current, "--") && current.find('=') != std::string::npos) {
    size_t eq = current.find('=');
    const Flag* flag = at.command->flags.find(current.substr(2, eq - 2));
    // An unknown flag or a switch has no values, so the reply is empty with ":none".
    if (!takesValue(flag)) return {};
    // "--out=ab" gives eq 5, flag name "out", kept prefix "--out=" and typed text "ab".
    return valuesOf(*flag, at.positional, current.substr(0, eq + 1), current.substr(eq + 1));
  }
  // Any word starting with "-", including a lone "-", is completed as a flag name.
  if (startsWith(current, "-")) return flagsOf(*at.command, current);
  return argumentsOf(*at.command, at.positional, current);
}

std::string completionReply(const Completions& completions) {
  std::string reply;
  for (const Candidate& candidate : completions.candidates) {
    reply += candidate.value;
    if (!candidate.description.empty()) reply += "\t" + candidate.description;
    reply += "\n";
  }
  // The directive is always the last line, and the scripts read it from there.
  return reply + (completions.fileNames ? ":files\n" : ":none\n");
}

bool isCompletionRequest(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == kCompleteCommandName;
}

void addCompletionCommand(Command& root, std::ostream& out) {
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->shortHelp = "Generate the autocompletion script for the specified shell";
  completion->longHelp = "Generate the autocompletion script for " + root.name() +
                         " for the specified shell.\nSee each sub-command's help for details on "
                         "how to use the generated script.";
  // Hidden, so `usageText` leaves it out of the parent's command list unless its `available` says
  // otherwise.
  completion->hidden = true;
  // The per-shell sub-commands are attached to the reference returned here, under "completion".
  Command& parent = root.addCommand(std::move(completion));

  struct Shell {
    const char* name;
    std::string (*generate)(const Command&);
    std::string howToLoad;
  };
  const std::string program = root.name();
  const Shell shells[] = {
      {"bash", bashCompletion,
       "\tsource <(" + program +
           " completion bash)\n\nThe bash-completion package loads it "
           "by itself from a file named " +
           program +
           " in\n~/.local/share/bash-completion/"
           "completions/."},
      {"zsh", zshCompletion,
       "\tsource <(" + program + " completion zsh)\n\nor save it as _" + program +
           " in a folder of your $fpath (compinit must be loaded)."},
      {"fish", fishCompletion,
       "\t" + program + " completion fish | source\n\nor save it as ~/.config/fish/completions/" +
           program + ".fish."},
  };
  const Command* rootPtr = &root;
  for (const Shell& shell : shells) {
    auto cmd = std::make_unique<Command>();
    cmd->use = shell.name;
    cmd->shortHelp = std::string("Generate the autocompletion script for ") + shell.name;
    cmd->longHelp = cmd->shortHelp + ".\n\nTo load completions in your current shell session:\n\n" +
                    shell.howToLoad;
    // Each shell sub-command accepts no positional arguments.
    cmd->args = ArgRule::exactly(0);
    auto generate = shell.generate;
    // `generate` is a plain function pointer copied into the lambda; `out` is captured by
    // reference and must still exist when the command runs.
    cmd->run = [rootPtr, generate, &out](Command&, const std::vector<std::string>&) {
      out << generate(*rootPtr);
    };
    parent.addCommand(std::move(cmd));
  }

  auto complete = std::make_unique<Command>();
  complete->use = std::string(kCompleteCommandName) + " [words...]";
  complete->shortHelp = "Answer the completion scripts: what fits the last of the words";
  complete->hidden = true;
  complete->rawArguments = true;
  complete->run = [rootPtr, &out](Command&, const std::vector<std::string>& words) {
    out << completionReply(completeCommandLine(*rootPtr, words));
  };
  // "__complete" sits directly under `root`, so `isCompletionRequest` can recognise it from the
  // first word alone.
  root.addCommand(std::move(complete));
}

}  // namespace ostrel::cli
