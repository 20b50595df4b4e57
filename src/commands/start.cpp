#include "commands/commands.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

}  // namespace

cli::Command& addStartCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "start";
  cmd->shortHelp = "Start the app.";
  cmd->longHelp =
      "Start the app, connect it to the platform and make it available in the browser for local development.";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
  cmd->flags.addStringSlice(
      "volume", "v", {},
      "Additional volumes in container. Formatted as `{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. "
      "`/host/volume/path:/usr/src/docs`)");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->flags.addBool("autoreload", "", false,
                     "Deprecated: autoreload is enabled by default and can be disabled with the "
                     "'--no-autoreload' flag");
  cmd->flags.addBool("no-autoreload", "", false, "Do not automatically reload code upon file changes");
  cmd->flags.addInt("max-memory", "", 500, "Memory limit of the container in megabytes (e.g. `500`)");
  cmd->run = notAvailableYet("start");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
