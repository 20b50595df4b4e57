#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addUpgradeCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "upgrade";
  cmd->shortHelp = "Upgrade the CLI to the latest version.";
  cmd->longHelp =
      "Upgrade the CLI to the latest version.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("upgrade");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
