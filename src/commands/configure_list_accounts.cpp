#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addConfigureListAccountsCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "list-accounts";
  cmd->shortHelp = "Lists the configured accounts.";
  cmd->longHelp =
      "Lists the configured accounts. These accounts are related to a specific OSTREL development environment.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("list-accounts");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
