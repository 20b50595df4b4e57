#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addFixCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "fix";
  cmd->shortHelp = "Fix deprecations by modifying the app source code.";
  cmd->longHelp =
      "Fix deprecations by modifying the app source code.\nSpecify the desired upgrade(s) with argument(s).\nA diff is shown with the proposed changes and a prompt to accept or reject.\nPrompt can be skipped with the 'apply' flag.\nThe source files are overwritten with the modified content. Specify the 'keep-original' flag to write an extra file 'ORIGINAL_FILENAME.orig.py' with the original content.\nThis command is only available for apps using SDK >= 11.14.0";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->run = notAvailableYet("fix");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
