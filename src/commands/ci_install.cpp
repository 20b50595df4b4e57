#include <ostream>

#include "commands/ci_app.hpp"
#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/ci_commands.hpp"

namespace ostrel::commands {

namespace {

void runCiInstall(const Context& ctx) {
  const CIApp app = openCIApp(ctx);
  const std::string sdkVersion = runtime::getSDKVersion(app.dir + "/requirements.txt");
  const platform::systemAPI system = newSystemAPI(ctx, platform::UpdateCheck::Run);
  const std::string connectorVersion = system.getLatestConnectorVersion();
  ctx.out << "SDK version: " << sdkVersion << " Connector version: " << connectorVersion << "\n";
  runtime::runCIStep(ctx.runner, runtime::ciPipInstallCommand(sdkVersion, connectorVersion,
                                                              system.packageIndexURL()));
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
