/*
 * Builds the client's whole command tree and returns its root. The root carries the
 * update-notifier environment variable and the hidden --version flag, and every top-level command
 * hangs from it. The three account commands hang under configure instead.
 */
#include "commands/commands.hpp"

namespace ostrel::commands {

std::unique_ptr<cli::Command> buildCommandTree(Context& ctx) {
  auto root = std::make_unique<cli::Command>();
  root->use = "ostrel-cli";
  root->shortHelp =
      "This command-line interface (CLI) is the launchpad for app development on the OSTREL "
      "platform";
  // Lists the update-notifier variable on the root, as the version command does on its own.
  root->environment = {updateNotifierVariable()};
  addVersionFlag(*root, ctx);
  addAppsCommand(*root, ctx);
  addCheckSystemCommand(*root, ctx);
  addCiInstallCommand(*root, ctx);
  addCiPublishCommand(*root, ctx);
  addCiTestCommand(*root, ctx);
  addClearCommand(*root, ctx);
  // configure's reference is kept so that the account commands below attach to it and not to the
  // root.
  cli::Command& configure = addConfigureCommand(*root, ctx);
  addConfigureDeleteAccountCommand(configure, ctx);
  addConfigureListAccountsCommand(configure, ctx);
  addConfigureSwitchAccountCommand(configure, ctx);
  addCreateAppCommand(*root, ctx);
  addDescribeCommand(*root, ctx);
  addFixCommand(*root, ctx);
  addInstallCommand(*root, ctx);
  addPublishCommand(*root, ctx);
  addRunCommand(*root, ctx);
  addStartCommand(*root, ctx);
  addTestCommand(*root, ctx);
  addUpgradeCommand(*root, ctx);
  addVersionCommand(*root, ctx);
  return root;
}

}  // namespace ostrel::commands
