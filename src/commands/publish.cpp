#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addPublishCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "publish --registered-name <NAME>";
  cmd->shortHelp = "Publish the app.";
  cmd->longHelp =
      "Publish the (current state of the) app to the platform under the specified registered name.";
  cmd->args = cli::ArgRule::atMost(2);
  cmd->flags.addString("registered-name", "", "",
                       "Registered name on the platform (see 'ostrel-cli apps') to publish the app to.");
  cmd->flags.addString(
      "app-dir", "", ".",
      "Path to the directory that contains the app code (default: current working directory).");
  cmd->flags.addString(
      "tag", "", "",
      "Used to identify the version of the app on the platform.\n"
      "The tag may contain letters, numbers, dots and hyphens, max. 20 characters and should be "
      "unique.\n"
      "If the app directory is a git repository and its HEAD is on a tag it will default to this tag");
  cmd->run = notAvailableYet("publish");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
