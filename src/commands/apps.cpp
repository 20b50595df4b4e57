/*
 * Implements `apps`: after the update check, a verified session fetches the connected apps once
 * and prints them either as a JSON array or as a table. The JSON path orders the records with
 * appsInListingOrder and hands the document to writeJsonDocument. The table path prints a heading
 * and the rows from appsTableRows, then checks the stream for a failed write.
 */
#include <ostream>

#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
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
  const std::vector<platform::App> apps = platform::getApps(api);
  std::ostream& out = ctx.out;
  // JSON mode returns before the heading is written, so the output stream carries only the array.
  if (ctx.json) {
    platform::json::OrderedJson document = platform::json::OrderedJson::array();
    for (const platform::App& app : platform::appsInListingOrder(apps)) {
      document.push_back(platform::encode(app));
    }
    writeJsonDocument(ctx, document);
    return;
  }
  const auto rows = platform::appsTableRows(apps);
  out << "The following apps are connected to your account:\n";
  ui::printTable(out, rows, ctx.tableColours());
  // A failed write shows only in the stream's state, and only once the buffer is written out.
  out.flush();
  if (!out) throw Error("rendering table with connected apps failed");
}

}  // namespace

cli::Command& addAppsCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "apps";
  cmd->shortHelp = "List apps.";
  cmd->longHelp = "List apps that are connected to your OSTREL development account.";
  cmd->args = cli::ArgRule::any();
  addJsonFlag(*cmd,
              "Print the apps as a JSON array of app records instead of the table (messages go "
              "to standard error).");
  // The handler captures ctx by reference, so ctx must outlive the tree; positional arguments are
  // accepted and ignored.
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runApps(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
