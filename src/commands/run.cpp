#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addRunCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "run";
  cmd->shortHelp = "Run a command in the app container.";
  cmd->longHelp =
      "Run a given command in the container of the app.\nUse two dashes when using flags in your command: e.g. 'run -- ls -a'";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("run");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
