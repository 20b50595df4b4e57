/*
 * Registers 'configure list-accounts', which reads the configuration file without taking the lock
 * and prints its accounts. Output is either a JSON document or a table with a header row. Any
 * exception while building or printing the table becomes the same rendering error, and so does a
 * stream left in a failed state afterwards.
 */
#include <ostream>

#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "config/accounts.hpp"
#include "config/paths.hpp"
#include "config/store.hpp"
#include "ui/table.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kRenderingFailed = "rendering table with connected accounts failed";

void runListAccounts(const Context& ctx) {
  config::configurationData data = config::readConfigurationFile(configurationPath(ctx));
  // In JSON mode the document is the only output, and the table path with its error mapping is
  // skipped.
  if (ctx.json) {
    writeJsonDocument(ctx, config::accountsJson(data));
    return;
  }
  try {
    ui::TableRows rows = config::accountTableRows(data);
    // The header is inserted in front, so it prints as the first row of the same table.
    rows.insert(rows.begin(), config::accountTableHeader());
    ui::printTable(ctx.out, rows, ctx.tableColours());
    // Flushed before the state check below, since a buffered write only fails once it is actually
    // written out.
    ctx.out.flush();
  } catch (const std::exception&) {
    throw Error(kRenderingFailed);
  }
  // Streams report a failed write (a full disk, a closed output) only in their state.
  if (!ctx.out) throw Error(kRenderingFailed);
}

}  // namespace

cli::Command& addConfigureListAccountsCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "list-accounts";
  cmd->shortHelp = "Lists the configured accounts.";
  cmd->longHelp =
      "Lists the configured accounts. These accounts are related to a specific OSTREL development "
      "environment.";
  cmd->args = cli::ArgRule::any();
  cmd->argumentCompletion = cli::ValueCompletion::nothing();
  addJsonFlag(*cmd,
              "Print the accounts as a JSON array instead of the table, tokens masked as in the "
              "table (errors go to standard error).");
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>& args) {
    if (!args.empty()) {
      throw Error("'configure list-accounts' does not take positional arguments");
    }
    runListAccounts(ctx);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
