#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addAppsCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "apps";
  cmd->shortHelp = "List apps.";
  cmd->longHelp =
      "List apps that are connected to your OSTREL development account.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("apps");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
