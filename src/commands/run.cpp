#include "commands/commands.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

}  // namespace

cli::Command& addRunCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "run";
  cmd->shortHelp = "Run a command in the app container.";
  cmd->longHelp =
      "Run a given command in the container of the app.\nUse two dashes when using flags in your command: e.g. 'run -- ls -a'";
  cmd->args = cli::ArgRule::any();
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIPSlice("dns", "", {}, "(Docker only) Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
  cmd->flags.addStringSlice(
      "volume", "v", {},
      "(Docker only) Additional volumes in container. Formatted as "
      "`{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. `/host/volume/path:/usr/src/docs`");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->flags.addInt("max-memory", "", 500,
                    "(Docker only) Memory limit of the container in megabytes (e.g. `500`)");
  cmd->flags.addString("python", "", "3.7",
                       "(Docker only) Python version used by the container (e.g. `3.10`)");
  cmd->run = notAvailableYet("run");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
