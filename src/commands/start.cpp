#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/unrecoverable.hpp"
#include "commands/answer_yes.hpp"
#include "commands/commands.hpp"
#include "config/lookups.hpp"
#include "config/paths.hpp"
#include "platform/api.hpp"
#include "platform/credentials.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/app_dir_argument.hpp"
#include "runtime/child_process.hpp"
#include "runtime/docker.hpp"
#include "runtime/environment.hpp"
#include "runtime/install_dirs.hpp"
#include "runtime/isolation_mode.hpp"
#include "runtime/python_check.hpp"
#include "runtime/reload_watcher.hpp"
#include "runtime/venv.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

struct StartOptions {
  std::string appDir;  // absolute
  std::vector<std::string> dns;
  runtime::EnvironmentMap env;
  runtime::VolumeMap volumes;  // validated --volume entries
  bool echoCommand = false;
  runtime::Autoreload autoreload = runtime::Autoreload::On;
  int64_t maxMemory = runtime::kDefaultMemoryLimit;
};

StartOptions readStartOptions(const cli::Command& cmd, const std::vector<std::string>& args) {
  StartOptions options;
  options.appDir = runtime::absoluteAppDir(
      runtime::appDirArgument(cmd.flags.getString("app-dir"), args, std::cout));
  options.dns = cmd.flags.getIPSlice("dns");
  options.env = cmd.flags.getStringToString("env");
  auto volumes = cmd.flags.getStringSlice("volume");
  options.echoCommand = cmd.flags.getBool("echo-command");
  if (cmd.flags.getBool("autoreload")) {
    std::cout << "WARNING: the flag '--autoreload' will be removed in the future. Autoreload is "
                 "enabled by default and can be disabled with the '--no-autoreload' flag.\n";
  }
  options.autoreload =
      cmd.flags.getBool("no-autoreload") ? runtime::Autoreload::Off : runtime::Autoreload::On;
  options.maxMemory = cmd.flags.getInt("max-memory");
  options.volumes = runtime::parseVolumes(volumes);
  return options;
}

sys::ProcessSpec venvStartProcess(const StartOptions& options, const platform::API& api,
                                  const std::string& signalsDir) {
  auto env = runtime::getStandardEnvironmentVariablesVirtualEnv(
      api, options.autoreload, options.appDir, signalsDir, runtime::temporaryFolder());
  runtime::combine(env, options.env);
  auto python = runtime::virtualEnvironmentPython(options.appDir);
  std::error_code error;
  if (!std::filesystem::is_regular_file(python, error) || ::access(python.c_str(), X_OK) != 0) {
    throw Error(
        "virtual environment folder was not found. The app should be installed with "
        "'ostrel-cli install' before starting the app.");
  }
  return runtime::getVirtualEnvironmentCommand(env, runtime::venvStartWords(options.appDir));
}

sys::ProcessSpec dockerStartProcess(const StartOptions& options, const platform::API& api,
                                    const std::string& appName, const std::string& signalsDir,
                                    const runtime::ostrelConfig& appConfig) {
  runtime::removeOstrelContainer();
  runtime::DockerRunSettings settings;
  settings.environment = runtime::getStandardEnvironmentVariablesDocker(api, options.autoreload);
  runtime::combine(settings.environment, options.env);
  settings.volumes =
      runtime::getStandardVolumes(options.appDir, config::pipCachePath(appName), signalsDir);
  runtime::combine(settings.volumes, options.volumes);
  settings.dns = options.dns;
  settings.memoryLimit = options.maxMemory;
  settings.pythonVersion = appConfig.PythonVersion;
  return runtime::getDockerRunCommand(settings, runtime::dockerStartWords());
}

void runStart(const StartOptions& options) {
  platform::checkForCLIUpdates();
  auto api = platform::newAPI(platform::Verify::Yes);
  auto mode = config::getConfiguredIsolationMode();
  auto appConfig =
      runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName);
  if (mode == "venv") {
    runtime::PythonCheckIO io;
    io.pythonCommand = config::getConfiguredPythonCommand();
    io.out = &std::cout;
    runtime::pythonVersionCheck(appConfig, runtime::Confirm::No, io);
  }
  auto appName = runtime::appNameOf(options.appDir);
  runtime::verifyInstallPath(appName, options.appDir);
  auto signalsDir = config::signalsPath(appName);
  sys::ProcessSpec process;
  switch (runtime::parseIsolationMode(mode)) {
    case runtime::IsolationMode::Venv:
      process = venvStartProcess(options, api, signalsDir);
      break;
    case runtime::IsolationMode::Docker:
      process = dockerStartProcess(options, api, appName, signalsDir, appConfig);
      break;
  }
  sys::ProcessResult result;
  {
    // The watcher runs until the app ends; a fatal error of its own stops the app first.
    runtime::BackgroundReloadWatcher watcher(
        options.appDir, signalsDir, [] { sys::terminateRunningChildren(std::chrono::seconds(2)); },
        cli::exitUnrecoverable);
    if (options.echoCommand) {
      std::cout << runtime::printableCommand(process) << std::endl;
      return;
    }
    result = runtime::runAppProcess(process);
  }
  // The watcher has stopped: the client may end now.
  runtime::endLikeAnInterruptedApp(result);
}

}  // namespace

cli::Command& addStartCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "start";
  cmd->shortHelp = "Start the app.";
  cmd->longHelp =
      "Start the app, connect it to the platform and make it available in the browser for local "
      "development.";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
  cmd->flags.addStringSlice(
      "volume", "v", {},
      "Additional volumes in container. Formatted as `{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. "
      "`/host/volume/path:/usr/src/docs`)");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->flags.addBool("autoreload", "", false,
                     "Deprecated: autoreload is enabled by default and can be disabled with the "
                     "'--no-autoreload' flag");
  cmd->flags.addBool("no-autoreload", "", false,
                     "Do not automatically reload code upon file changes");
  cmd->flags.addInt("max-memory", "", 500,
                    "Memory limit of the container in megabytes (e.g. `500`)");
  addYesFlag(*cmd);
  cmd->run = [](cli::Command& command, const std::vector<std::string>& args) {
    applyYesFlag(command, ui::standardPromptIO());
    runStart(readStartOptions(command, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
