/*
 * Prints the build's version, as text or as a JSON document when ctx.json is set. The version
 * command checks for updates first. The hidden root --version flag writes the same text line
 * through writeVersionLine without that check.
 */
#include <ostream>
#include <string>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

void runVersion(const Context& ctx) {
  // The update check comes before either output form, so it runs in JSON mode too.
  checkForCLIUpdates(ctx);
  const std::string version = build::version;
  if (ctx.json) {
    platform::json::OrderedJson document = platform::json::OrderedJson::object();
    document["version"] = version;  // "" for an unreleased build
    writeJsonDocument(ctx, document);
    return;
  }
  writeVersionLine(ctx.out);
}

}  // namespace

// Example: version "1.2.3" prints "Version:  1.2.3", and an empty version prints "Version:
// unreleased".
void writeVersionLine(std::ostream& out) {
  const std::string version = build::version;
  // Two blanks stand before a released version, one before "unreleased".
  out << (version.empty() ? std::string("Version: unreleased") : "Version:  " + version) << "\n";
}

void addVersionFlag(cli::Command& root, Context& ctx) {
  // Hidden, so that the root's help page stays as it was; `version` is the documented way.
  cli::Flag& flag = root.flags.addBool("version", "", false,
                                       "Print the CLI version, as the version command does, "
                                       "without the check for a newer version");
  flag.hidden = true;
  // The action captures ctx by reference, so ctx must outlive the command tree.
  flag.action = [&ctx] { writeVersionLine(ctx.out); };
}

cli::Command& addVersionCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "version";
  cmd->shortHelp = "Show the CLI version.";
  cmd->longHelp = "Show the CLI version.";
  cmd->args = cli::ArgRule::any();
  // Lists the same update-notifier variable as the root, since this command runs the update check.
  cmd->environment = {updateNotifierVariable()};
  addJsonFlag(*cmd,
              "Print {\"version\": \"<version>\"} (\"\" for an unreleased build) instead of the "
              "text (messages go to standard error).");
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runVersion(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
