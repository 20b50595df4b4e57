#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addVersionCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "version";
  cmd->shortHelp = "Show the CLI version.";
  cmd->longHelp =
      "Show the CLI version.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("version");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
