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

constexpr const char* kNoCodemod =
    "code modification is not available. Are you using at least SDK 11.14.0?";

struct FixOptions {
  std::string appDir;                       // absolute
  std::vector<std::string> codemodOptions;  // words after the paths
};

// "--upgrade N" for each number in order, then "--keep-original", then "--apply".
std::vector<std::string> codemodOptionWords(const std::vector<int64_t>& upgrades, bool keepOriginal,
                                            bool apply) {
  std::vector<std::string> words;
  for (auto upgrade : upgrades) {
    words.push_back("--upgrade");
    words.push_back(std::to_string(upgrade));
  }
  if (keepOriginal) words.push_back("--keep-original");
  if (apply) words.push_back("--apply");
  return words;
}

FixOptions readFixOptions(const cli::Command& cmd, const std::vector<std::string>& args) {
  FixOptions options;
  options.appDir = runtime::absoluteAppDir(
      runtime::appDirArgument(cmd.flags.getString("app-dir"), args, std::cout));
  options.codemodOptions =
      codemodOptionWords(cmd.flags.getIntSlice("upgrade"), cmd.flags.getBool("keep-original"),
                         cmd.flags.getBool("apply"));
  return options;
}

// The code modifier comes with the SDK from 11.14.0 on; an examination error lets fix go on.
void requireCodemod(const std::string& packagesDir) {
  if (!runtime::exists(packagesDir + "/ostrel/_codemod").exists) throw Error(kNoCodemod);
}

sys::ProcessSpec venvFixProcess(const FixOptions& options, const platform::API& api,
                                const std::string& signalsDir) {
  auto env = runtime::getStandardEnvironmentVariablesVirtualEnv(
      api, runtime::Autoreload::Off, options.appDir, signalsDir, runtime::temporaryFolder());
  requireCodemod(runtime::virtualEnvironmentSitePackagesPath(options.appDir,
                                                             config::getConfiguredPythonCommand()));
  return runtime::getVirtualEnvironmentCommand(
      env, runtime::venvFixWords(options.appDir, options.codemodOptions));
}

sys::ProcessSpec dockerFixProcess(const FixOptions& options, const platform::API& api,
                                  const std::string& appName, const std::string& signalsDir) {
  runtime::removeOstrelContainer();
  runtime::DockerRunSettings settings;
  settings.environment =
      runtime::getStandardEnvironmentVariablesDocker(api, runtime::Autoreload::Off);
  auto packagesDir = config::pipCachePath(appName);
  requireCodemod(packagesDir);
  auto appConfig =
      runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName);
  settings.volumes = runtime::getStandardVolumes(options.appDir, packagesDir, signalsDir);
  settings.memoryLimit = runtime::kDefaultMemoryLimit;
  settings.pythonVersion = appConfig.PythonVersion;
  return runtime::getDockerRunCommand(settings, runtime::dockerFixWords(options.codemodOptions));
}

void runFix(const FixOptions& options) {
  platform::checkForCLIUpdates();
  auto api = platform::newAPI(platform::Verify::No);
  auto appName = runtime::appNameOf(options.appDir);
  runtime::verifyInstallPath(appName, options.appDir);
  auto signalsDir = config::signalsPath(appName);
  sys::ProcessSpec process;
  switch (runtime::parseIsolationMode(config::getConfiguredIsolationMode())) {
    case runtime::IsolationMode::Venv:
      process = venvFixProcess(options, api, signalsDir);
      break;
    case runtime::IsolationMode::Docker:
      process = dockerFixProcess(options, api, appName, signalsDir);
      break;
  }
  runtime::endLikeAnInterruptedApp(runtime::runAppProcess(process));
}

}  // namespace

cli::Command& addFixCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "fix";
  cmd->shortHelp = "Fix deprecations by modifying the app source code.";
  cmd->longHelp =
      "Fix deprecations by modifying the app source code.\nSpecify the desired upgrade(s) with "
      "argument(s).\nA diff is shown with the proposed changes and a prompt to accept or "
      "reject.\nPrompt can be skipped with the 'apply' flag.\nThe source files are overwritten "
      "with the modified content. Specify the 'keep-original' flag to write an extra file "
      "'ORIGINAL_FILENAME.orig.py' with the original content.\nThis command is only available for "
      "apps using SDK >= 11.14.0";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addIntSlice("upgrade", "u", {}, "upgrade number (e.g. `42`)");
  cmd->flags.addBool("apply", "a", false, "directly apply fix");
  cmd->flags.addBool("keep-original", "k", false,
                     "keep original files (e.g. foo.py -> foo.py & foo.orig.py)");
  cmd->run = [](cli::Command& command, const std::vector<std::string>& args) {
    runFix(readFixOptions(command, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
