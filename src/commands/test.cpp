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
#include "runtime/test_args.hpp"
#include "runtime/venv.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kAppDirHelp =
    "Path to the directory that contains the app code (default: current working directory).";

struct TestOptions {
  std::string appDir;  // absolute
  std::string testPath;
  std::vector<std::string> dns;
  bool echoCommand = false;
};

TestOptions readTestOptions(const cli::Command& cmd, const std::vector<std::string>& args) {
  TestOptions options;
  options.appDir = runtime::absoluteAppDir(
      runtime::appDirArgument(cmd.flags.getString("app-dir"), args, std::cout));
  options.testPath = cmd.flags.getString("path");
  options.dns = cmd.flags.getIPSlice("dns");
  options.echoCommand = cmd.flags.getBool("echo-command");
  return options;
}

// The tests folder must exist whatever --path names.
void requireTestsFolder(const std::string& appDir) {
  auto tests = runtime::exists(appDir + "/tests");
  if (!tests.error.empty()) throw Error(tests.error);
  if (!tests.exists) throw Error("no tests folder found");
}

sys::ProcessSpec dockerTestProcess(const TestOptions& options, const platform::API& api,
                                   const std::string& appName, const std::string& signalsDir) {
  auto packagesDir = config::pipCachePath(appName);
  auto appConfig =
      runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName);
  runtime::DockerRunSettings settings;
  settings.volumes = runtime::getStandardVolumes(options.appDir, packagesDir, signalsDir);
  settings.environment =
      runtime::getStandardEnvironmentVariablesDocker(api, runtime::Autoreload::Off);
  settings.dns = options.dns;
  settings.memoryLimit = runtime::kDefaultMemoryLimit;
  settings.pythonVersion = appConfig.PythonVersion;
  return runtime::getDockerRunCommand(settings,
                                      runtime::getTestArgsDocker(options.appDir, options.testPath));
}

void runTest(const TestOptions& options) {
  platform::checkForCLIUpdates();
  auto api = platform::newAPI(platform::Verify::No);
  auto appName = runtime::appNameOf(options.appDir);
  runtime::verifyInstallPath(appName, options.appDir);
  auto signalsDir = config::signalsPath(appName);
  requireTestsFolder(options.appDir);
  sys::ProcessSpec process;
  switch (runtime::parseIsolationMode(config::getConfiguredIsolationMode())) {
    case runtime::IsolationMode::Venv: {
      auto env = runtime::getStandardEnvironmentVariablesVirtualEnv(
          api, runtime::Autoreload::Off, options.appDir, signalsDir, runtime::temporaryFolder());
      process = runtime::getVirtualEnvironmentCommand(
          env, runtime::getTestArgsVenv(options.appDir, options.testPath));
      break;
    }
    case runtime::IsolationMode::Docker:
      process = dockerTestProcess(options, api, appName, signalsDir);
      break;
  }
  if (options.echoCommand) {
    std::cout << runtime::printableCommand(process) << std::endl;
    return;
  }
  runtime::endLikeAnInterruptedApp(runtime::runAppProcess(process));
}

}  // namespace

cli::Command& addTestCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "test";
  cmd->shortHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.";
  cmd->longHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.\nThe "
      "following command is executed in case of a directory: python -m unittest discover -s "
      "tests,\nThe following command is executed in case of a module, class, or method: python -m "
      "unittest tests.<test_file>.<test_class>.<test_method>";
  cmd->args = cli::ArgRule::atMost(1);
  cmd->flags.addString("app-dir", "", ".", kAppDirHelp);
  cmd->flags.addString("path", "", "tests",
                       "Dotted path to the component (directory, module, class, or method) that "
                       "should be tested, e.g. 'tests.test_model.TestModel'. (default: discover in "
                       "'tests').");
  cmd->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
  cmd->flags.addBool("echo-command", "", false, "Only echo command, no execution");
  cmd->run = [](cli::Command& command, const std::vector<std::string>& args) {
    runTest(readTestOptions(command, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
