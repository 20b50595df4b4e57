/*
 * The start command launches the app for local development, reloading it on file changes unless
 * told not to. Flags collect in StartFlags, and readStartOptions turns them into StartOptions,
 * warning about the deprecated --autoreload. runStart checks for CLI updates and opens a verified
 * session. In venv mode it also checks Python and requires the virtual environment. It takes the
 * Python version from the app's config file and runs the app while a background reload watcher
 * lives. With echo the command is only printed and no watcher starts.
 */
#include <chrono>
#include <ostream>

#include "commands/answer_yes.hpp"
#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "runtime/app_config.hpp"
#include "runtime/install_dirs.hpp"
#include "runtime/python_check.hpp"
#include "runtime/reload_watcher.hpp"
#include "runtime/venv.hpp"
#include "sys/paths.hpp"

namespace ostrel::commands {

namespace {

// The flags as given.
struct StartFlags {
  LaunchOptions launch;
  bool autoreload = false;  // deprecated: the default anyway
  bool noAutoreload = false;
  bool yes = false;
};

struct StartOptions {
  std::string appDir;  // absolute
  runtime::Echo echo = runtime::Echo::No;
  runtime::LaunchFlags launch;
};

StartOptions readStartOptions(const Context& ctx, const StartFlags& flags,
                              const std::vector<std::string>& args) {
  // readAppDir combines the flag with the one optional positional word; launch is filled below,
  // after the deprecation warning.
  StartOptions options{readAppDir(ctx, flags.launch.appDir, args), echoOf(flags.launch), {}};
  if (flags.autoreload) {
    ctx.out << "WARNING: the flag '--autoreload' will be removed in the future. Autoreload is "
               "enabled by default and can be disabled with the '--no-autoreload' flag.\n";
  }
  options.launch = launchFlags(flags.launch);
  // --autoreload only prints the warning and never changes the result: with both flags given,
  // autoreload is Off.
  options.launch.autoreload =
      flags.noAutoreload ? runtime::Autoreload::Off : runtime::Autoreload::On;
  return options;
}

// Venv mode starts the installed environment's own interpreter.
void requireVirtualEnvironment(const std::string& appDir) {
  auto python = runtime::virtualEnvironmentPython(appDir);
  // An interpreter that is missing or not executable both count as an environment not installed.
  if (!sys::isExecutableFile(python)) {
    throw Error(
        "virtual environment folder was not found. The app should be installed with "
        "'ostrel-cli install' before starting the app.");
  }
}

void runStart(const Context& ctx, StartOptions options) {
  checkForCLIUpdates(ctx);
  const LocalSession session = newLocalSession(ctx, platform::Verify::Yes);
  const runtime::IsolationMode isolation = session.mode;
  // Read before any mode-specific step because both the venv Python check and the launch's Python
  // version below depend on it.
  auto appConfig =
      runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName);
  if (isolation == runtime::IsolationMode::Venv) {
    // Only venv mode checks the local Python against the config; Docker uses the config's version
    // through pythonVersion instead.
    runtime::pythonVersionCheck(appConfig, runtime::Confirm::No, pythonCheckIO(ctx, ctx.prompt));
  }
  const runtime::AppSite site = openInstalledApp(ctx, session.api, options.appDir);
  // Checked after openInstalledApp, so an app that is not installed fails there before the
  // environment is looked at.
  if (isolation == runtime::IsolationMode::Venv) requireVirtualEnvironment(options.appDir);
  // Unlike run, start takes the version from the app's config file, overriding whatever
  // launchFlags left.
  options.launch.pythonVersion = appConfig.PythonVersion;
  const runtime::AppProcess process =
      runtime::appProcess(isolation, site, options.launch,
                          {runtime::venvStartWords(options.appDir), runtime::dockerStartWords()});
  // Echo only prints the command, so nothing runs that a watcher could reload.
  if (options.echo == runtime::Echo::Yes) {
    runtime::runOrEcho(process, options.echo, ctx.runner, ctx.out);
    return;
  }
  // Declared outside the block so the result outlives the watcher, which stops when the block
  // ends.
  sys::ProcessResult result;
  {
    // The watcher runs until the app ends; a failure of its own stops the app and ends the run.
    runtime::BackgroundReloadWatcher watcher(
        options.appDir, site.signalsDir, [&ctx] { ctx.terminateChildren(std::chrono::seconds(2)); },
        ctx.out, ctx.err);
    result = runtime::runOrEcho(process, options.echo, ctx.runner, ctx.out);
    // Checked only after the app returns, so a watcher failure replaces the app's result with the
    // watcher's exception.
    watcher.throwIfFailed();
  }
  // The watcher has stopped: the client may end now.
  runtime::endLikeTheApp(result);
}

}  // namespace

cli::Command& addStartCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "start";
  cmd->shortHelp = "Start the app.";
  cmd->longHelp =
      "Start the app, connect it to the platform and make it available in the browser for local "
      "development.";
  cmd->args = cli::ArgRule::atMost(1);
  auto flags = std::make_shared<StartFlags>();
  addAppDirFlag(*cmd, &flags->launch.appDir);
  // Unlike run, these launch flags apply in every isolation mode.
  addDnsFlag(*cmd, FlagScope::AllModes, &flags->launch.launch.dns);
  addEnvFlag(*cmd, &flags->launch.launch.env);
  addVolumeFlag(*cmd, FlagScope::AllModes, &flags->launch.volumes);
  addEchoCommandFlag(*cmd, &flags->launch.echoCommand);
  cmd->flags.addBool("autoreload", "", false,
                     "Deprecated: autoreload is enabled by default and can be disabled with the "
                     "'--no-autoreload' flag",
                     &flags->autoreload);
  cmd->flags.addBool("no-autoreload", "", false,
                     "Do not automatically reload code upon file changes", &flags->noAutoreload);
  addMaxMemoryFlag(*cmd, FlagScope::AllModes, &flags->launch.launch.memoryLimit);
  addYesFlag(*cmd, &flags->yes);
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    // Applied before the options are read, so every prompt later in the run sees the --yes answer.
    applyYesFlag(flags->yes, ctx.prompt);
    runStart(ctx, readStartOptions(ctx, *flags, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
