/*
 * Registers 'fix', which runs the SDK's code modifier on an installed app. The flags become a word
 * list for the modifier, and the app folder comes from the flag or the single positional argument.
 * runFix checks that the modifier is present where the isolation mode looks: the virtual
 * environment's site packages for venv, otherwise the app site's packages folder. The modifier
 * process then runs without echo, and its result is passed to endLikeTheApp.
 */
#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "runtime/app_config.hpp"
#include "runtime/install_dirs.hpp"
#include "runtime/venv.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kNoCodemod =
    "code modification is not available. Are you using at least SDK 11.14.0?";

// The flags as given.
struct FixFlags {
  std::string appDir;
  std::vector<int64_t> upgrades;
  bool apply = false;
  bool keepOriginal = false;
};

struct FixOptions {
  std::string appDir;                       // absolute
  std::vector<std::string> codemodOptions;  // words after the paths
};

// "--upgrade N" for each number in order, then "--keep-original", then "--apply".
std::vector<std::string> codemodOptionWords(const std::vector<int64_t>& upgrades, bool keepOriginal,
                                            bool apply) {
  std::vector<std::string> words;
  // For example, upgrades {3, 7} with both switches set give: --upgrade 3 --upgrade 7
  // --keep-original --apply.
  for (auto upgrade : upgrades) {
    words.push_back("--upgrade");
    words.push_back(std::to_string(upgrade));
  }
  if (keepOriginal) words.push_back("--keep-original");
  if (apply) words.push_back("--apply");
  return words;
}

FixOptions readFixOptions(const Context& ctx, const FixFlags& flags,
                          const std::vector<std::string>& args) {
  // The app folder is chosen by readAppDir from the --app-dir flag and the arguments.
  return {readAppDir(ctx, flags.appDir, args),
          codemodOptionWords(flags.upgrades, flags.keepOriginal, flags.apply)};
}

// The code modifier comes with the SDK from 11.14.0 on; an examination error lets fix go on.
void requireCodemod(const std::string& packagesDir) {
  if (!runtime::exists(packagesDir + "/ostrel/_codemod").exists) throw Error(kNoCodemod);
}

void runFix(const Context& ctx, const FixOptions& options) {
  checkForCLIUpdates(ctx);
  // Verify::No means the credentials are not proven with the platform before this local run.
  const LocalSession session = newLocalSession(ctx, platform::Verify::No);
  const runtime::IsolationMode mode = session.mode;
  const runtime::AppSite site = openInstalledApp(ctx, session.api, options.appDir);
  runtime::LaunchFlags launch;
  // In venv mode the packages folder is found inside the app's virtual environment using the
  // configured Python. Otherwise the site's packages folder is checked, and the app's config file
  // supplies the Python version for the launch.
  if (mode == runtime::IsolationMode::Venv) {
    requireCodemod(runtime::virtualEnvironmentSitePackagesPath(options.appDir, pythonCommand(ctx),
                                                               ctx.runner));
  } else {
    requireCodemod(site.packagesDir);
    launch.pythonVersion =
        runtime::readOstrelConfigFile(options.appDir + "/" + runtime::kOstrelConfigFileName)
            .PythonVersion;
  }
  // Both command forms are supplied and appProcess receives the mode. The venv form needs the app
  // folder; the docker form needs only the option words.
  const runtime::AppCommand command{runtime::venvFixWords(options.appDir, options.codemodOptions),
                                    runtime::dockerFixWords(options.codemodOptions)};
  // Echo::No makes the process run instead of only being printed.
  runtime::endLikeTheApp(runtime::runOrEcho(runtime::appProcess(mode, site, launch, command),
                                            runtime::Echo::No, ctx.runner, ctx.out));
}

}  // namespace

cli::Command& addFixCommand(cli::Command& parent, Context& ctx) {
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
  // At most one positional argument, which readAppDir weighs together with --app-dir.
  cmd->args = cli::ArgRule::atMost(1);
  auto flags = std::make_shared<FixFlags>();
  addAppDirFlag(*cmd, &flags->appDir);
  cmd->flags.addIntSlice("upgrade", "u", {}, "upgrade number (e.g. `42`)", &flags->upgrades);
  cmd->flags.addBool("apply", "a", false, "directly apply fix", &flags->apply);
  cmd->flags.addBool("keep-original", "k", false,
                     "keep original files (e.g. foo.py -> foo.py & foo.orig.py)",
                     &flags->keepOriginal);
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    runFix(ctx, readFixOptions(ctx, *flags, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
