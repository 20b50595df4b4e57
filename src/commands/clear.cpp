
/*
 * Implements `clear`: after the update check, a verified session calls platform::clear with the
 * reset URL derived from that session, reporting on the context's output.
 */
#include "commands/commands.hpp"
#include "platform/credentials.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

void runClear(const Context& ctx) {
  checkForCLIUpdates(ctx);
  // Verify::Yes proves the credentials before the reset request is made.
  const platform::API api = newAPI(ctx, platform::Verify::Yes);
  platform::clear(api, platform::resetURL(api), ctx.out);
}

}  // namespace

cli::Command& addClearCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "clear";
  cmd->shortHelp = "Clear entities and entity types.";
  cmd->longHelp = "Clear current entities and entity types present in your environment.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runClear(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
