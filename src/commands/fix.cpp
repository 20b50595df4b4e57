#include "commands/commands.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

}  // namespace

cli::Command& addFixCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "fix";
  cmd->shortHelp = "Fix deprecations by modifying the app source code.";
  cmd->longHelp =
      "Fix deprecations by modifying the app source code.\nSpecify the desired upgrade(s) with argument(s).\nA diff is shown with the proposed changes and a prompt to accept or reject.\nPrompt can be skipped with the 'apply' flag.\nThe source files are overwritten with the modified content. Specify the 'keep-original' flag to write an extra file 'ORIGINAL_FILENAME.orig.py' with the original content.\nThis command is only available for apps using SDK >= 11.14.0";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIntSlice("upgrade", "u", {}, "upgrade number (e.g. `42`)");
  cmd->flags.addBool("apply", "a", false, "directly apply fix");
  cmd->flags.addBool("keep-original", "k", false,
                     "keep original files (e.g. foo.py -> foo.py & foo.orig.py)");
  cmd->run = notAvailableYet("fix");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
