#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addCreateAppCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "create-app <NAME>";
  cmd->shortHelp = "Create a new OSTREL app.";
  cmd->longHelp =
      "Create a new OSTREL app with the given name within the current working directory using the latest SDK, as a starting point for development. If '.' is used as <NAME> the app will be created directly inside the current working directory.";
  cmd->args = cli::ArgRule::exactly(1);
  cmd->flags.addBool("demo", "", false, "Generate a demo app, including examples and comments.");
  cmd->flags.addString("app-type", "", "simple",
                       "Type of app to be generated (default: 'simple'). Mutually exclusive with "
                       "--demo flag.");
  cmd->run = notAvailableYet("create-app");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
