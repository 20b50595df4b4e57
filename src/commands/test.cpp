#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addTestCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "test";
  cmd->shortHelp = "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.";
  cmd->longHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.\nThe following command is executed in case of a directory: python -m unittest discover -s tests,\nThe following command is executed in case of a module, class, or method: python -m unittest tests.<test_file>.<test_class>.<test_method>";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->run = notAvailableYet("test");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
