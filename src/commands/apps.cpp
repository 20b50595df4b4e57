#include <ostream>

#include "commands/commands.hpp"
#include "platform/credentials.hpp"
#include "platform/listing.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"
#include "ui/table.hpp"

namespace ostrel::commands {

namespace {

void runApps(const Context& ctx) {
  checkForCLIUpdates(ctx);
  const platform::API api = newAPI(ctx, platform::Verify::Yes);
  const auto rows = platform::appsTableRows(platform::getApps(api));
  std::ostream& out = ctx.out;
  out << "The following apps are connected to your account:\n";
  ui::printTable(out, rows, ctx.tableColours());
  if (!out) throw Error("rendering table with connected apps failed");
}

}  // namespace

cli::Command& addAppsCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "apps";
  cmd->shortHelp = "List apps.";
  cmd->longHelp = "List apps that are connected to your OSTREL development account.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runApps(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
