/*
 * The upgrade command replaces the running executable with the latest client downloaded from the
 * platform. It refuses without any request when a Debian package owns the executable.
 */
#include <fmt/format.h>

#include <ostream>
#include <string>

#include "commands/commands.hpp"
#include "error.hpp"
#include "platform/debian_package.hpp"
#include "platform/self_upgrade.hpp"
#include "platform/system_api.hpp"

namespace ostrel::commands {

namespace {

// Sent as the platform query value of the download request.
constexpr const char* kPlatformName = "linux";

void runUpgrade(const Context& ctx) {
  // The update check is skipped because this command fetches the latest client itself.
  const platform::systemAPI system = newSystemAPI(ctx, platform::UpdateCheck::Skip);
  // Known before the download: a packaged executable is refused without a request.
  const std::string executable = platform::runningExecutablePath();
  if (const auto package = platform::owningDebianPackage(executable, ctx.dpkgInfoFolder)) {
    throw Error(fmt::format(
        "{} belongs to the package '{}': update it through your package manager instead",
        executable, *package));
  }
  // The response body is capped by kClientDownloadLimit and then treated as a zip archive.
  const platform::Response download = system.get(
      fmt::format("api/v1/get-cli/?platform={}", kPlatformName), platform::kClientDownloadLimit);
  // The running executable's own path is the target, so the new client takes its place.
  platform::installExecutableFromZip(download.body, executable, ctx.runner, ctx.messages());
  ctx.out << "Successfully upgraded CLI to latest version.\n";
}

}  // namespace

cli::Command& addUpgradeCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "upgrade";
  cmd->shortHelp = "Upgrade the CLI to the latest version.";
  cmd->longHelp = "Upgrade the CLI to the latest version.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runUpgrade(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
