#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addCiInstallCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-install";
  cmd->shortHelp = "Install the required dependencies (for CI use only).";
  cmd->longHelp =
      "Install the required dependencies: ostrel SDK, connector and app dependencies (for ci use only).";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("ci-install");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
