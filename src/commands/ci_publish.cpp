#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addCiPublishCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-publish <NAME>";
  cmd->shortHelp = "Publish the app (for CI use only).";
  cmd->longHelp =
      "Publish the (current state of the) app to the platform (for CI use only).";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("ci-publish");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
