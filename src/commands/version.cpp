#include <ostream>
#include <string>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

void runVersion(const Context& ctx) {
  checkForCLIUpdates(ctx);
  const std::string version = build::version;
  // Two blanks stand before a released version, one before "unreleased".
  ctx.out << (version.empty() ? std::string("Version: unreleased") : "Version:  " + version)
          << "\n";
}

}  // namespace

cli::Command& addVersionCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "version";
  cmd->shortHelp = "Show the CLI version.";
  cmd->longHelp = "Show the CLI version.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runVersion(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
