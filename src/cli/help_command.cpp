/*
 * Adds a "help" subcommand to `root` that finds the command named by its arguments with
 * findCommand and prints that command's help page. When the lookup throws UsageError, it prints
 * "Unknown help topic" and the root's usage instead. Both lambdas keep `root` as a pointer and
 * `out` as a reference, so both must outlive the registered command.
 */
#include "cli/help_command.hpp"

#include <ostream>

#include "cli/flag_value.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"

namespace ostrel::cli {

void addHelpCommand(Command& root, std::ostream& out) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortHelp = "Help about any command";
  help->longHelp = "Help provides help for any command in the application.\nSimply type " +
                   root.name() + " help [path to command] for full details.";
  Command* rootPtr = &root;
  help->run = [rootPtr, &out](Command&, const std::vector<std::string>& args) {
    try {
      // findCommand throws only for an unknown first word under the root; an unknown word deeper
      // down ends the walk, so target is the deepest command the words name.
      Command& target = findCommand(*rootPtr, args).command;
      out << helpText(target);
    } catch (const UsageError&) {
      out << "Unknown help topic " << quoted(args.empty() ? "" : args[0]) << "\n"
          << usageText(*rootPtr);
    }
  };
  // "help <Tab>" offers the commands that the words so far lead to, as typing them would.
  help->argumentCompletion =
      ValueCompletion{.candidates =
                          [rootPtr](const std::vector<std::string>& typed) {
                            const Command* cmd = rootPtr;
                            // Each typed word must name a visible child of the previous command;
                            // an unknown or hidden step offers nothing, so hidden commands are
                            // neither offered nor completed below.
                            for (const std::string& word : typed) {
                              cmd = cmd->findChild(word);
                              if (cmd == nullptr || cmd->hidden) return std::vector<Candidate>{};
                            }
                            std::vector<Candidate> names;
                            for (const Command* child : cmd->sortedChildren()) {
                              if (!child->hidden)
                                names.push_back({child->name(), child->shortHelp});
                            }
                            return names;
                          },
                      .fileNames = false};
  addHelpFlags(*help);
  root.addCommand(std::move(help));
}

}  // namespace ostrel::cli
