#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addInstallCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "install";
  cmd->shortHelp = "Install the app.";
  cmd->longHelp =
      "Install the app and its dependencies in the '.ostrel/ostrel-installs' folder in the user's home directory.";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString(
      "app-dir", "", ".",
      "Path to the directory that contains the app code (default: current working directory).");
  cmd->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addString("connector", "", "latest", "Custom connector version (e.g. `5.2.0`");
  cmd->run = notAvailableYet("install");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
