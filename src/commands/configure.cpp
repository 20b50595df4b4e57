#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addConfigureCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "configure";
  cmd->shortHelp = "Configure your development account (e.g. set username and token).";
  cmd->longHelp =
      "Configure your development account, consisting of: \n  - isolation mode (e.g. 'venv' or 'docker')\n  - python path\n  - environment\n  - username\n  - token\n\nA configuration file will be written to the '.ostrel' folder in your user home directory.\n  - Windows: this is the directory set in the USERPROFILE environment variable\n  - Linux: this is the directory set in the HOME environment variable\n\nBy using the --name flag you can configure a specific account (default=\"default\"). A new\nconfiguration account is created if it does not yet exist.";
  cmd->args = cli::ArgRule::any();
  cmd->flags.addString("name", "", "default", "Configure a specific account");
  cmd->run = notAvailableYet("configure");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
