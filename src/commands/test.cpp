#include "commands/commands.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

}  // namespace

cli::Command& addTestCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "test";
  cmd->shortHelp = "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.";
  cmd->longHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.\nThe following command is executed in case of a directory: python -m unittest discover -s tests,\nThe following command is executed in case of a module, class, or method: python -m unittest tests.<test_file>.<test_class>.<test_method>";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addString("path", "", "tests",
                       "Dotted path to the component (directory, module, class, or method) that "
                       "should be tested, e.g. 'tests.test_model.TestModel'. (default: discover in "
                       "'tests').");
  cmd->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->run = notAvailableYet("test");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
