/*
 * The test command runs the app's unit tests inside its isolated environment. readTestOptions
 * combines the app folder, --path and the launch flags. runTest opens an unverified session and
 * the installed app, requires a tests folder, builds mode-specific test words and runs or echoes
 * them. Only the container case reads the Python version from the app's config file.
 */
#include <ostream>

#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "runtime/app_config.hpp"
#include "runtime/install_dirs.hpp"
#include "runtime/test_args.hpp"

namespace ostrel::commands {

namespace {

struct TestOptions {
  std::string appDir;    // absolute
  std::string testPath;  // --path
  runtime::LaunchFlags launch;
  runtime::Echo echo = runtime::Echo::No;
};

// The flags as given.
struct TestFlags {
  LaunchOptions launch;
  std::string path;
};

TestOptions readTestOptions(const Context& ctx, const TestFlags& flags,
                            const std::vector<std::string>& args) {
  // The braces follow TestOptions' field order: appDir, testPath, launch, echo.
  return {readAppDir(ctx, flags.launch.appDir, args), flags.path, launchFlags(flags.launch),
          echoOf(flags.launch)};
}

// The tests folder must exist whatever --path names.
void requireTestsFolder(const std::string& appDir) {
  // exists reports a failed lookup through error rather than by throwing, so the error is checked
  // before the existence flag.
  auto tests = runtime::exists(appDir + "/tests");
  if (!tests.error.empty()) throw Error(tests.error);
  if (!tests.exists) throw Error("no tests folder found");
}

void runTest(const Context& ctx, TestOptions options) {
  checkForCLIUpdates(ctx);
  // Verify::No, where run and start ask for Verify::Yes.
  const LocalSession session = newLocalSession(ctx, platform::Verify::No);
  const runtime::IsolationMode mode = session.mode;
  const runtime::AppSite site = openInstalledApp(ctx, session.api, options.appDir);
  // Required even when --path names something else, so a missing tests folder stops every test
  // run.
  requireTestsFolder(options.appDir);
  runtime::AppCommand command;
  command.leftOver = runtime::LeftOverContainer::Keep;
  // Only the slot for the session's mode is filled; the other keeps its default.
  if (mode == runtime::IsolationMode::Venv) {
    // The --path value, "tests" by default, decides between discovery in a folder and a dotted
    // module, class or method.
    command.venv = runtime::getTestArgsVenv(options.appDir, options.testPath);
  } else {
    // The container runs the Python version of the published app.
    options.launch.pythonVersion =
        runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName)
            .PythonVersion;
    command.docker = runtime::getTestArgsDocker(options.appDir, options.testPath);
  }
  runtime::endLikeTheApp(runtime::runOrEcho(
      runtime::appProcess(mode, site, options.launch, command), options.echo, ctx.runner, ctx.out));
}

}  // namespace

cli::Command& addTestCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "test";
  cmd->shortHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.";
  cmd->longHelp =
      "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.\nThe "
      "following command is executed in case of a directory: python -m unittest discover -s "
      "tests,\nThe following command is executed in case of a module, class, or method: python -m "
      "unittest tests.<test_file>.<test_class>.<test_method>";
  // The one optional word is the app folder, read by readAppDir.
  cmd->args = cli::ArgRule::atMost(1);
  auto flags = std::make_shared<TestFlags>();
  addAppDirFlag(*cmd, &flags->launch.appDir);
  // The default "tests" makes a plain run discover every test in the tests folder.
  cmd->flags.addString("path", "", "tests",
                       "Dotted path to the component (directory, module, class, or method) that "
                       "should be tested, e.g. 'tests.test_model.TestModel'. (default: discover in "
                       "'tests').",
                       &flags->path);
  addDnsFlag(*cmd, FlagScope::AllModes, &flags->launch.launch.dns);
  addEchoCommandFlag(*cmd, &flags->launch.echoCommand);
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    runTest(ctx, readTestOptions(ctx, *flags, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
