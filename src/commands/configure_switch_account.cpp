#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addConfigureSwitchAccountCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "switch-account";
  cmd->shortHelp = "Switch to another configuration account.";
  cmd->longHelp =
      "Switch to another configuration account, without needing to reconfigure the current active account.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("switch-account");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
