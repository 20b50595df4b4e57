#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addPublishCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "publish --registered-name <NAME>";
  cmd->shortHelp = "Publish the app.";
  cmd->longHelp =
      "Publish the (current state of the) app to the platform under the specified registered name.";
  cmd->args = cli::ArgRule::atMost(2);
  cmd->run = notAvailableYet("publish");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
