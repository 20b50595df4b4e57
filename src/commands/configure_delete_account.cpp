#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addConfigureDeleteAccountCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "delete-account";
  cmd->shortHelp = "Delete a specific configuration account.";
  cmd->longHelp =
      "Delete a specific configuration account. This will not delete your account from the environment it is registered on!";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("delete-account");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
