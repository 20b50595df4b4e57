#include <ostream>

#include "commands/ci_app.hpp"
#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/ci_commands.hpp"
#include "runtime/environment.hpp"
#include "ui/control_characters.hpp"

namespace ostrel::commands {

namespace {

void runCiInstall(const Context& ctx) {
  const CIApp app = openCIApp(ctx);
  const std::string sdkVersion = runtime::getSDKVersion(app.dir + "/requirements.txt");
  const platform::systemAPI system = newSystemAPI(ctx, platform::UpdateCheck::Run);
  const std::string connectorVersion = system.getLatestConnectorVersion();
  // The connector version comes from the system service: its control characters are shown.
  ctx.out << "SDK version: " << sdkVersion
          << " Connector version: " << ui::escapeControlCharacters(connectorVersion) << "\n";
  sys::ProcessSpec pip =
      runtime::ciPipInstallCommand(sdkVersion, connectorVersion, system.packageIndexURL());
  // The pipeline may hold the platform credentials for ci-publish; pip, and the build code of the
  // packages it installs, do not get them.
  runtime::withholdCredentials(pip);
  runtime::runCIStep(ctx.runner, pip);
}

}  // namespace

cli::Command& addCiInstallCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-install";
  cmd->shortHelp = "Install the required dependencies (for CI use only).";
  cmd->longHelp =
      "Install the required dependencies: ostrel SDK, connector and app dependencies (for ci use "
      "only).";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runCiInstall(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
