#pragma once
// Registration of every command of the tree. Each command lives in its own file, named after
// it, which registers its flags next to its help texts and holds its handler.
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "error.hpp"
#include "exit_status.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

// The help entry of the variable that turns the update check off (root and `version` help).
inline std::pair<std::string, std::string> updateNotifierVariable() {
  return {platform::kNoUpdateNotifierVariable,
          "Set to anything but empty, \"0\" or \"false\" to skip the check for a newer CLI "
          "version."};
}

// The whole life of one invocation: the context of this process, then executeCommandLine.
// Returns the process exit status.
int Execute(int argc, char** argv);

// One command line (`args`, without the program name) with `ctx`: legacy migration, parsing,
// the handler, and the single top-level catch that prints a fatal error. Every failure ends
// here after the stack has unwound, so every guard has cleaned up. Returns the exit status.
int executeCommandLine(Context& ctx, const std::vector<std::string>& args);

// Builds the whole command tree under a new root command; every handler runs with `ctx`, which
// must outlive the tree.
std::unique_ptr<cli::Command> buildCommandTree(Context& ctx);

// Registers `apps` under its parent.
cli::Command& addAppsCommand(cli::Command& parent, Context& ctx);
// Registers `check-system` under its parent.
cli::Command& addCheckSystemCommand(cli::Command& parent, Context& ctx);
// Registers `ci-install` under its parent.
cli::Command& addCiInstallCommand(cli::Command& parent, Context& ctx);
// Registers `ci-publish` under its parent.
cli::Command& addCiPublishCommand(cli::Command& parent, Context& ctx);
// Registers `ci-test` under its parent.
cli::Command& addCiTestCommand(cli::Command& parent, Context& ctx);
// Registers `clear` under its parent.
cli::Command& addClearCommand(cli::Command& parent, Context& ctx);
// Registers `configure` under its parent.
cli::Command& addConfigureCommand(cli::Command& parent, Context& ctx);
// Registers `delete-account` under its parent.
cli::Command& addConfigureDeleteAccountCommand(cli::Command& parent, Context& ctx);
// Registers `list-accounts` under its parent.
cli::Command& addConfigureListAccountsCommand(cli::Command& parent, Context& ctx);
// Registers `switch-account` under its parent.
cli::Command& addConfigureSwitchAccountCommand(cli::Command& parent, Context& ctx);
// Registers `create-app` under its parent.
cli::Command& addCreateAppCommand(cli::Command& parent, Context& ctx);
// Registers `describe` under its parent.
cli::Command& addDescribeCommand(cli::Command& parent, Context& ctx);
// Registers `fix` under its parent.
cli::Command& addFixCommand(cli::Command& parent, Context& ctx);
// Registers `install` under its parent.
cli::Command& addInstallCommand(cli::Command& parent, Context& ctx);
// Registers `publish` under its parent.
cli::Command& addPublishCommand(cli::Command& parent, Context& ctx);
// Registers `run` under its parent.
cli::Command& addRunCommand(cli::Command& parent, Context& ctx);
// Registers `start` under its parent.
cli::Command& addStartCommand(cli::Command& parent, Context& ctx);
// Registers `test` under its parent.
cli::Command& addTestCommand(cli::Command& parent, Context& ctx);
// Registers `upgrade` under its parent.
cli::Command& addUpgradeCommand(cli::Command& parent, Context& ctx);
// Registers `version` under its parent.
cli::Command& addVersionCommand(cli::Command& parent, Context& ctx);
// Gives the root command `--version`, which prints what `version` prints without the update
// check.
void addVersionFlag(cli::Command& root, Context& ctx);
// Writes the line of `version`: "Version:  <version>", or "Version: unreleased".
void writeVersionLine(std::ostream& out);

}  // namespace ostrel::commands
