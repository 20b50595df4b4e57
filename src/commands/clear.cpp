#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addClearCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "clear";
  cmd->shortHelp = "Clear entities and entity types.";
  cmd->longHelp =
      "Clear current entities and entity types present in your environment.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("clear");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
