#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addDescribeCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "describe <NAME>";
  cmd->shortHelp = "Show latest published versions of an app.";
  cmd->longHelp =
      "Show latest published versions of an app by the given registered name. Shows the last 10 published app versions.";
  cmd->args = cli::ArgRule::exactly(1);
  cmd->run = notAvailableYet("describe");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
