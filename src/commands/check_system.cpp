#include "commands/commands.hpp"

namespace ostrel::commands {

cli::Command& addCheckSystemCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "check-system";
  cmd->shortHelp = "Check if software environment is ready for ostrel apps.";
  cmd->longHelp =
      "Check if software environment is ready for ostrel apps.\nThe following checks are performed:\n\ndefault:\n\n- OS has internet access\n- OS can access PyPI\n- OS can access OSTREL domains\n- Python (64-bit) is installed and configured\n\n--docker:\n\n- OS has internet access\n- Docker is running \n- Docker can use correct container\n- Docker has access to user directory\n- Docker has internet access\n- Docker can access PyPI\n- Docker can access OSTREL domains";
  cmd->args = cli::ArgRule::any();
  cmd->flags.addBool("docker", "", false, "Run check-system for docker configuration");
  cmd->flags.addBool("verbose", "", false, "Give more output");
  cmd->run = notAvailableYet("check-system");
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
