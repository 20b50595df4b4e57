#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

std::filesystem::path workingDirectory() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw Error("cannot determine current working directory");
  return cwd;
}

void runCiInstall() {
  const std::filesystem::path cwd = workingDirectory();
  const runtime::ostrelConfig config =
      runtime::readOstrelConfigFile((cwd / runtime::kOstrelConfigFileName).string());
  runtime::pythonVersionCheckCI(config);
  const std::string sdkVersion = runtime::getSDKVersion((cwd / "requirements.txt").string());
  const platform::systemAPI system = platform::newSystemAPI(platform::UpdateCheck::Run, std::cout);
  const std::string connectorVersion = system.getLatestConnectorVersion();
  std::cout << "SDK version: " << sdkVersion << " Connector version: " << connectorVersion << "\n";

  sys::ProcessSpec pip;
  pip.program = "pip";
  pip.args = {"install",
              "--no-cache",
              "ostrel==" + sdkVersion,
              "ostrel-connector==" + connectorVersion,
              "-r",
              "requirements.txt",
              "-i",
              system.packageIndexURL(),
              "--no-input",
              "--disable-pip-version-check"};
  pip.stdinMode = sys::Stream::Discard;
  const sys::ProcessResult result = sys::systemProcessRunner().run(pip);
  if (result.notStarted()) throw Error(result.error);
  if (!result.ok()) {
    // The pipeline sees pip's own output; the client adds nothing and only fails the step.
    std::cout.flush();
    std::exit(1);
  }
}

}  // namespace

cli::Command& addCiInstallCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-install";
  cmd->shortHelp = "Install the required dependencies (for CI use only).";
  cmd->longHelp =
      "Install the required dependencies: ostrel SDK, connector and app dependencies (for ci use "
      "only).";
  cmd->args = cli::ArgRule::any();
  cmd->run = [](cli::Command&, const std::vector<std::string>&) { runCiInstall(); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
