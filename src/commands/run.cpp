#include <ostream>

#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "runtime/app_dir_argument.hpp"
#include "runtime/install_dirs.hpp"

namespace ostrel::commands {

namespace {

struct RunOptions {
  std::string appDir;  // absolute
  std::vector<std::string> command;
  runtime::LaunchFlags launch;
  runtime::Echo echo = runtime::Echo::No;
};

// Splits the words into app folder and command: a first word naming an existing folder is the
// deprecated positional app folder.
void splitWords(RunOptions& options, const std::string& appDirFlag,
                const std::vector<std::string>& words, std::ostream& out) {
  options.appDir = appDirFlag;
  options.command = words;
  if (words.empty()) return;
  if (!runtime::namesAppFolder(runtime::absoluteAppDir(words.front()))) return;
  out << runtime::deprecatedAppNameWarning(words.front()) << '\n';
  options.appDir = words.front();
  options.command.erase(options.command.begin());
}

RunOptions readRunOptions(const Context& ctx, const cli::Command& cmd,
                          const std::vector<std::string>& args) {
  RunOptions options;
  splitWords(options, cmd.flags.getString("app-dir"), args, ctx.out);
  options.appDir = runtime::absoluteAppDir(options.appDir);
  options.launch = readLaunchFlags(cmd);
  // The image follows --python alone, never the app's settings file.
  options.launch.pythonVersion = cmd.flags.getString("python");
  options.echo = readEcho(cmd);
  return options;
}

void runRun(const Context& ctx, const RunOptions& options) {
  checkForCLIUpdates(ctx);
  auto api = newAPI(ctx, platform::Verify::Yes);
  const runtime::AppSite site = openInstalledApp(ctx, api, options.appDir);
  const runtime::AppProcess process =
      runtime::appProcess(runtime::parseIsolationMode(isolationMode(ctx)), site, options.launch,
                          {options.command, options.command});
  runtime::endLikeTheApp(runtime::runOrEcho(process, options.echo, ctx.runner, ctx.out));
}

}  // namespace

cli::Command& addRunCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "run";
  cmd->shortHelp = "Run a command in the app container.";
  cmd->longHelp =
      "Run a given command in the container of the app.\nUse two dashes when using flags in your "
      "command: e.g. 'run -- ls -a'";
  cmd->args = cli::ArgRule::any();
  addAppDirFlag(*cmd);
  addDnsFlag(*cmd, FlagScope::DockerOnly);
  addEnvFlag(*cmd);
  addVolumeFlag(*cmd, FlagScope::DockerOnly);
  addEchoCommandFlag(*cmd);
  addMaxMemoryFlag(*cmd, FlagScope::DockerOnly);
  cmd->flags.addString("python", "", "3.7",
                       "(Docker only) Python version used by the container (e.g. `3.10`)");
  cmd->run = [&ctx](cli::Command& command, const std::vector<std::string>& args) {
    runRun(ctx, readRunOptions(ctx, command, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
