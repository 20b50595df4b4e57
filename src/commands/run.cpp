/*
 * The run command executes any user-given command inside the installed app's isolated environment.
 * Its flags are bound into a RunFlags that the handler shares. When the command runs,
 * readRunOptions turns those flags and the positional words into RunOptions, and runRun opens the
 * installed app and either runs the command or prints it. Positional words may start with a
 * deprecated app folder, which splitWords removes. Unlike start and test, the container's Python
 * version comes only from --python.
 */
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
void splitWords(const Context& ctx, RunOptions& options, const std::string& appDirFlag,
                const std::vector<std::string>& words) {
  // The flag's folder is the default and the first word replaces it only if it names a folder.
  // Example: {"myapp","ls","-a"} with myapp a folder gives appDir "myapp", command {"ls","-a"} and
  // a warning; {"ls","-a"} leaves both unchanged.
  options.appDir = appDirFlag;
  options.command = words;
  if (words.empty()) return;
  // The word is tested as an absolute path, but appDir keeps it as written; readRunOptions makes
  // it absolute afterwards.
  if (!runtime::namesAppFolder(absolutePath(ctx, words.front()))) return;
  ctx.out << runtime::deprecatedAppNameWarning(words.front()) << '\n';
  options.appDir = words.front();
  options.command.erase(options.command.begin());
}

// The flags as given.
struct RunFlags {
  LaunchOptions launch;
  std::string python;
};

RunOptions readRunOptions(const Context& ctx, const RunFlags& flags,
                          const std::vector<std::string>& args) {
  RunOptions options;
  splitWords(ctx, options, flags.launch.appDir, args);
  // Done after splitWords so that both a flag value and a positional folder end up absolute, as
  // RunOptions::appDir requires.
  options.appDir = absolutePath(ctx, options.appDir);
  options.launch = launchFlags(flags.launch);
  // The image follows --python alone, never the app's settings file.
  options.launch.pythonVersion = flags.python;
  options.echo = echoOf(flags.launch);
  return options;
}

void runRun(const Context& ctx, const RunOptions& options) {
  checkForCLIUpdates(ctx);
  const LocalSession session = newLocalSession(ctx, platform::Verify::Yes);
  const runtime::AppSite site = openInstalledApp(ctx, session.api, options.appDir);
  const runtime::AppProcess process =
      runtime::appProcess(session.mode, site, options.launch, {options.command, options.command});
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
  // Any number of words is accepted; the first may be the deprecated app folder and the rest form
  // the command.
  cmd->args = cli::ArgRule::any();
  // Shared so that the flag fields bound below stay alive as long as the run lambda holds its
  // copy.
  auto flags = std::make_shared<RunFlags>();
  addAppDirFlag(*cmd, &flags->launch.appDir);
  // DNS, volumes, memory and --python are registered as Docker only here, while start registers
  // the first three for all modes.
  addDnsFlag(*cmd, FlagScope::DockerOnly, &flags->launch.launch.dns);
  addEnvFlag(*cmd, &flags->launch.launch.env);
  addVolumeFlag(*cmd, FlagScope::DockerOnly, &flags->launch.volumes);
  addEchoCommandFlag(*cmd, &flags->launch.echoCommand);
  addMaxMemoryFlag(*cmd, FlagScope::DockerOnly, &flags->launch.launch.memoryLimit);
  cmd->flags.addString("python", "", "3.7",
                       "(Docker only) Python version used by the container (e.g. `3.10`)",
                       &flags->python);
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    runRun(ctx, readRunOptions(ctx, *flags, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
