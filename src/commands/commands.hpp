#pragma once
// Registration of every command of the tree. Each command lives in its own file, named after
// it, which registers its flags next to its help texts and holds its handler.
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "error.hpp"

namespace ostrel::commands {

// Handler of a command whose behaviour has not been built yet.
inline cli::Handler notAvailableYet(const std::string& name) {
  return [name](cli::Command&, const std::vector<std::string>&) {
    throw Error("the '" + name + "' command is not available yet");
  };
}

// The whole life of one invocation: home checks, legacy migration, parsing, the handler,
// and the fatal-error exit. Returns the process exit status.
int Execute(int argc, char** argv);

// Builds the whole command tree under a new root command.
std::unique_ptr<cli::Command> buildCommandTree();

// Registers `apps` under its parent.
cli::Command& addAppsCommand(cli::Command& parent);
// Registers `check-system` under its parent.
cli::Command& addCheckSystemCommand(cli::Command& parent);
// Registers `ci-install` under its parent.
cli::Command& addCiInstallCommand(cli::Command& parent);
// Registers `ci-publish` under its parent.
cli::Command& addCiPublishCommand(cli::Command& parent);
// Registers `ci-test` under its parent.
cli::Command& addCiTestCommand(cli::Command& parent);
// Registers `clear` under its parent.
cli::Command& addClearCommand(cli::Command& parent);
// Registers `configure` under its parent.
cli::Command& addConfigureCommand(cli::Command& parent);
// Registers `delete-account` under its parent.
cli::Command& addConfigureDeleteAccountCommand(cli::Command& parent);
// Registers `list-accounts` under its parent.
cli::Command& addConfigureListAccountsCommand(cli::Command& parent);
// Registers `switch-account` under its parent.
cli::Command& addConfigureSwitchAccountCommand(cli::Command& parent);
// Registers `create-app` under its parent.
cli::Command& addCreateAppCommand(cli::Command& parent);
// Registers `describe` under its parent.
cli::Command& addDescribeCommand(cli::Command& parent);
// Registers `fix` under its parent.
cli::Command& addFixCommand(cli::Command& parent);
// Registers `install` under its parent.
cli::Command& addInstallCommand(cli::Command& parent);
// Registers `publish` under its parent.
cli::Command& addPublishCommand(cli::Command& parent);
// Registers `run` under its parent.
cli::Command& addRunCommand(cli::Command& parent);
// Registers `start` under its parent.
cli::Command& addStartCommand(cli::Command& parent);
// Registers `test` under its parent.
cli::Command& addTestCommand(cli::Command& parent);
// Registers `upgrade` under its parent.
cli::Command& addUpgradeCommand(cli::Command& parent);
// Registers `version` under its parent.
cli::Command& addVersionCommand(cli::Command& parent);

}  // namespace ostrel::commands
