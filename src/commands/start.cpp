#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addStartCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "start";
  cmd->shortHelp = "Start the app.";
  cmd->longHelp =
      "Start the app, connect it to the platform and make it available in the browser for local development.";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->run = notAvailableYet("start");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
