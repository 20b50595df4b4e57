#include "commands/commands.hpp"

namespace ostrel::commands {

std::unique_ptr<cli::Command> buildCommandTree() {
  auto root = std::make_unique<cli::Command>();
  root->use = "ostrel-cli";
  root->shortHelp =
      "This command-line interface (CLI) is the launchpad for app development on the OSTREL "
      "platform";
  addAppsCommand(*root);
  addCheckSystemCommand(*root);
  addCiInstallCommand(*root);
  addCiPublishCommand(*root);
  addCiTestCommand(*root);
  addClearCommand(*root);
  cli::Command& configure = addConfigureCommand(*root);
  addConfigureDeleteAccountCommand(configure);
  addConfigureListAccountsCommand(configure);
  addConfigureSwitchAccountCommand(configure);
  addCreateAppCommand(*root);
  addDescribeCommand(*root);
  addFixCommand(*root);
  addInstallCommand(*root);
  addPublishCommand(*root);
  addRunCommand(*root);
  addStartCommand(*root);
  addTestCommand(*root);
  addUpgradeCommand(*root);
  addVersionCommand(*root);
  return root;
}

}  // namespace ostrel::commands
