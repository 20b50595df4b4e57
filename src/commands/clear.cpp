#include <iostream>

#include "commands/commands.hpp"
#include "platform/credentials.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

void runClear(std::ostream& out) {
  platform::checkForCLIUpdates();
  const platform::API api = platform::newAPI(platform::Verify::Yes);
  platform::clear(api, platform::resetURL(api), out);
}

}  // namespace

cli::Command& addClearCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "clear";
  cmd->shortHelp = "Clear entities and entity types.";
  cmd->longHelp = "Clear current entities and entity types present in your environment.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [](cli::Command&, const std::vector<std::string>&) { runClear(std::cout); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
