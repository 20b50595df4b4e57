#include <iostream>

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
#include "runtime/venv.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

struct RunOptions {
  std::string appDir;  // absolute
  std::vector<std::string> command;
  std::vector<std::string> dns;
  runtime::EnvironmentMap env;
  runtime::VolumeMap volumes;
  bool echoCommand = false;
  int64_t maxMemory = runtime::kDefaultMemoryLimit;
  std::string pythonVersion;
};

// Splits the words into app folder and command: a first word naming an existing path is the
// deprecated positional app folder.
void splitWords(RunOptions& options, const std::string& appDirFlag,
                const std::vector<std::string>& words) {
  options.appDir = appDirFlag;
  options.command = words;
  if (words.empty()) return;
  if (!runtime::exists(runtime::absoluteAppDir(words.front())).exists) return;
  std::cout << runtime::deprecatedAppNameWarning(words.front()) << '\n';
  options.appDir = words.front();
  options.command.erase(options.command.begin());
}

RunOptions readRunOptions(const cli::Command& cmd, const std::vector<std::string>& args) {
  RunOptions options;
  splitWords(options, cmd.flags.getString("app-dir"), args);
  options.appDir = runtime::absoluteAppDir(options.appDir);
  options.dns = cmd.flags.getIPSlice("dns");
  options.env = cmd.flags.getStringToString("env");
  options.volumes = runtime::parseVolumes(cmd.flags.getStringSlice("volume"));
  options.echoCommand = cmd.flags.getBool("echo-command");
  options.maxMemory = cmd.flags.getInt("max-memory");
  options.pythonVersion = cmd.flags.getString("python");
  return options;
}

sys::ProcessSpec venvRunProcess(const RunOptions& options, const platform::API& api,
                                const std::string& signalsDir) {
  auto env = runtime::getStandardEnvironmentVariablesVirtualEnv(
      api, runtime::Autoreload::Off, options.appDir, signalsDir, runtime::temporaryFolder());
  runtime::combine(env, options.env);
  return runtime::getVirtualEnvironmentCommand(env, options.command);
}

sys::ProcessSpec dockerRunProcess(const RunOptions& options, const platform::API& api,
                                  const std::string& appName, const std::string& signalsDir) {
  runtime::removeOstrelContainer();
  runtime::DockerRunSettings settings;
  settings.environment =
      runtime::getStandardEnvironmentVariablesDocker(api, runtime::Autoreload::Off);
  runtime::combine(settings.environment, options.env);
  settings.volumes =
      runtime::getStandardVolumes(options.appDir, config::pipCachePath(appName), signalsDir);
  runtime::combine(settings.volumes, options.volumes);
  settings.dns = options.dns;
  settings.memoryLimit = options.maxMemory;
  settings.pythonVersion = options.pythonVersion;
  return runtime::getDockerRunCommand(settings, options.command);
}

void runRun(const RunOptions& options) {
  platform::checkForCLIUpdates();
  auto api = platform::newAPI(platform::Verify::Yes);
  auto appName = runtime::appNameOf(options.appDir);
  runtime::verifyInstallPath(appName, options.appDir);
  auto signalsDir = config::signalsPath(appName);
  sys::ProcessSpec process;
  switch (runtime::parseIsolationMode(config::getConfiguredIsolationMode())) {
    case runtime::IsolationMode::Venv:
      process = venvRunProcess(options, api, signalsDir);
      break;
    case runtime::IsolationMode::Docker:
      process = dockerRunProcess(options, api, appName, signalsDir);
      break;
  }
  if (options.echoCommand) {
    std::cout << runtime::printableCommand(process) << std::endl;
    return;
  }
  runtime::endLikeAnInterruptedApp(runtime::runAppProcess(process));
}

}  // namespace

cli::Command& addRunCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "run";
  cmd->shortHelp = "Run a command in the app container.";
  cmd->longHelp =
      "Run a given command in the container of the app.\nUse two dashes when using flags in your "
      "command: e.g. 'run -- ls -a'";
  cmd->args = cli::ArgRule::any();
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIPSlice("dns", "", {}, "(Docker only) Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
  cmd->flags.addStringSlice(
      "volume", "v", {},
      "(Docker only) Additional volumes in container. Formatted as "
      "`{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. `/host/volume/path:/usr/src/docs`");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->flags.addInt("max-memory", "", 500,
                    "(Docker only) Memory limit of the container in megabytes (e.g. `500`)");
  cmd->flags.addString("python", "", "3.7",
                       "(Docker only) Python version used by the container (e.g. `3.10`)");
  cmd->run = [](cli::Command& command, const std::vector<std::string>& args) {
    runRun(readRunOptions(command, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
