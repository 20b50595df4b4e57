#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addCiTestCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-test";
  cmd->shortHelp = "Perform unittests (for CI use only).";
  cmd->longHelp =
      "Execute unittests which are found inside the tests folder.\nThe following command is executed: python -m unittest discover -s tests.";
  cmd->args = cli::ArgRule::any();
  cmd->run = notAvailableYet("ci-test");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
