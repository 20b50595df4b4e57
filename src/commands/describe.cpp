/*
 * Registers 'describe'. After the update check it opens a verified platform session, looks up the
 * app by name and fetches up to kShownVersions of its latest versions. In JSON mode these are
 * written as an array of encoded version records; otherwise they are printed as a table under a
 * heading that shows the escaped name.
 */
#include <fmt/format.h>

#include <ostream>

#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "platform/credentials.hpp"
#include "platform/listing.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"
#include "ui/control_characters.hpp"
#include "ui/table.hpp"

namespace ostrel::commands {

namespace {

// Matches the count stated in the command's long help, so a change here needs that text changed
// too.
constexpr int kShownVersions = 10;

void runDescribe(const Context& ctx, const std::string& name) {
  checkForCLIUpdates(ctx);
  const platform::API api = newAPI(ctx, platform::Verify::Yes);
  std::ostream& out = ctx.out;
  const platform::App app = platform::getApp(api, name);
  // Both requests happen before the output mode is checked, so a lookup failure prints nothing in
  // either mode.
  const auto versions = platform::getLatestAppVersions(api, app.id, kShownVersions);
  if (ctx.json) {
    platform::json::OrderedJson document = platform::json::OrderedJson::array();
    for (const platform::AppVersion& version : versions) {
      document.push_back(platform::encode(version));
    }
    writeJsonDocument(ctx, document);
    return;
  }
  // The name is echoed from the command line to the terminal, so control characters in it are
  // escaped.
  out << fmt::format("the latest published versions for '{}':\n",
                     ui::escapeControlCharacters(name));
  ui::printTable(out, platform::versionsTableRows(versions), ctx.tableColours());
  // A failed write shows only in the stream's state, and only once the buffer is written out.
  out.flush();
  if (!out) throw Error("rendering table with latest app versions failed");
}

}  // namespace

cli::Command& addDescribeCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "describe <NAME>";
  cmd->shortHelp = "Show latest published versions of an app.";
  cmd->longHelp =
      "Show latest published versions of an app by the given registered name. Shows the last 10 "
      "published app versions.";
  cmd->args = cli::ArgRule::exactly(1);
  addJsonFlag(*cmd,
              "Print the versions as a JSON array of version records instead of the table "
              "(messages go to standard error).");
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>& args) {
    runDescribe(ctx, args.at(0));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
