#include <iostream>
#include <string>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

void runVersion(std::ostream& out) {
  platform::checkForCLIUpdates();
  const std::string version = build::version;
  // Two blanks stand before a released version, one before "unreleased".
  out << (version.empty() ? std::string("Version: unreleased") : "Version:  " + version) << "\n";
}

}  // namespace

cli::Command& addVersionCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "version";
  cmd->shortHelp = "Show the CLI version.";
  cmd->longHelp = "Show the CLI version.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [](cli::Command&, const std::vector<std::string>&) { runVersion(std::cout); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
