/*
 * Implements the install command. It finds the app folder, opens a local session that gives the
 * isolation mode, and reads the app's config and SDK version. It gets the connector version and
 * package index from the system service, then runs pip either in a virtual environment or inside a
 * container. runInstall sets the order of steps: the folders are prepared and the success marker
 * is removed before any pip run. The marker is written again only after the mode's install returns
 * without throwing. Both install paths remove the platform credentials from the environment map
 * and from each process spec, so package build code never receives them.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "commands/answer_yes.hpp"
#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "config/paths.hpp"
#include "platform/api.hpp"
#include "platform/system_api.hpp"
#include "platform/version.hpp"
#include "runtime/app_config.hpp"
#include "runtime/app_dir_argument.hpp"
#include "runtime/docker.hpp"
#include "runtime/environment.hpp"
#include "runtime/install_dirs.hpp"
#include "runtime/isolation_mode.hpp"
#include "runtime/python_check.hpp"
#include "runtime/venv.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"
#include "ui/control_characters.hpp"

namespace fs = std::filesystem;

namespace ostrel::commands {

namespace {

// The end of an install whose pip run failed: pip has printed why.
constexpr const char* kInstallationFailed = "installation of the app failed";

// The parsed flags. The command's run lambda copies them and then replaces appDir with the
// resolved argument, so the shared flag object is never changed by a run.
struct InstallOptions {
  std::string appDir;  // --app-dir, or the deprecated positional app name
  // Passed only to the container runs; venv mode does not read them.
  std::vector<std::string> dns;
  // The value "latest" (the default) asks the system service for the newest connector version; any
  // other value, such as "5.2.0", is used as given.
  std::string connector;
  bool yes = false;
};

// What both isolation modes need to install.
struct InstallTarget {
  platform::API api;
  runtime::ostrelConfig config;
  std::string appDir;
  // Derived from appDir; it names the per-app install folder and the success marker.
  std::string appName;
  std::string sdkVersion;
  std::string connectorVersion;
  std::string indexURL;
  std::string signalsDir;
};

// The install steps run pip, which runs the build code of every package the app requires: none
// of them gets the platform credentials.
void installVirtualEnvironment(const Context& ctx, const InstallTarget& target) {
  // The pip run takes this map. The create step below is built without it, so each spec also has
  // its credentials withheld separately.
  runtime::EnvironmentMap env = runtime::withoutCredentials(
      runtime::venvEnvironment(appSite(ctx, target.api, target.appDir), {}));
  // The existing environment is removed first, so pip always installs into a newly created one.
  runtime::removeVirtualEnvironment(target.appDir, ctx.sleep);
  ctx.out << "Creating virtual environment\n";
  auto& runner = ctx.runner;
  sys::ProcessSpec create = runtime::venvCreateCommand(pythonCommand(ctx), target.appDir);
  // Creation runs without the map built above, so its own spec must also withhold the credentials.
  runtime::withholdCredentials(create);
  runner.run(create).check();
  sys::ProcessSpec pip = runtime::getVirtualEnvironmentCommand(
      env, runtime::venvPipInstallWords(target.appDir, target.sdkVersion, target.connectorVersion,
                                        target.indexURL));
  runtime::withholdCredentials(pip);
  // Only ok() is tested. The message stays the short kInstallationFailed because pip has already
  // printed the cause.
  if (!runner.run(pip).ok()) throw Error(kInstallationFailed);
}

void installInContainer(const Context& ctx, const InstallTarget& target,
                        const std::vector<std::string>& dns) {
  runtime::LaunchFlags flags;
  // The DNS servers and the app's configured Python version shape the container runs.
  flags.dns = dns;
  flags.pythonVersion = target.config.PythonVersion;
  runtime::DockerRunSettings settings =
      runtime::dockerSettings(appSite(ctx, target.api, target.appDir), flags);
  // Without them in the map, no "-e" hands the credentials into the containers either.
  settings.environment = runtime::withoutCredentials(std::move(settings.environment));
  auto& runner = ctx.runner;
  // Any existing container is removed before the two runs.
  runtime::removeOstrelContainer(runner);
  // The packages of an earlier install are cleared first, so packages no longer required do not
  // survive into the new install.
  sys::ProcessSpec clear =
      runtime::getDockerRunCommand(settings, runtime::dockerClearPackagesWords());
  runtime::withholdCredentials(clear);
  runner.run(clear).check();
  sys::ProcessSpec pip = runtime::getDockerRunCommand(
      settings,
      runtime::dockerPipInstallWords(target.sdkVersion, target.connectorVersion, target.indexURL));
  runtime::withholdCredentials(pip);
  if (!runner.run(pip).ok()) throw Error(kInstallationFailed);
}

// Venv mode installs the SDK with pip into a fresh environment, which needs SDK 12 or newer.
void checkVenvSDKVersion(const std::string& sdkVersion) {
  // Only the major part is compared. For example, "12.0.0" gives Major 12 and passes, while
  // "11.4.2" gives Major 11 and throws.
  platform::parsedVersion version = platform::parseVersionString(sdkVersion);
  if (version.Major < 12) {
    throw Error(
        "it is not possible to use isolation mode 'venv' in combination with SDK version < "
        "v12.0.0");
  }
}

// Creates the install folders, removes the marker and empties the signals folder.
void prepareInstallFolders(const Context& ctx, runtime::IsolationMode mode,
                           const std::string& appName) {
  std::string installs = config::installsPath(ctx.home);
  // Any Error from createOstrelDir is replaced with one that names the installs folder.
  try {
    config::createOstrelDir(installs);
  } catch (const Error&) {
    throw Error(fmt::format("cannot create directory '{}'", installs));
  }
  std::string appInstall = config::appInstallPath(ctx.home, appName);
  // Only Docker mode gets a pip-cache folder.
  if (mode == runtime::IsolationMode::Docker) {
    runtime::createInstallDir((fs::path(appInstall) / "pip-cache").string(), ctx.out);
  }
  std::string signals =
      runtime::createInstallDir((fs::path(appInstall) / "signals").string(), ctx.out);
  // The marker comes back only when this install succeeds.
  ::unlink(config::installSuccessPath(ctx.home, appName).c_str());
  runtime::clearInstallDir(signals);
}

void writeInstallMarker(const std::string& home, const std::string& appName) {
  std::string marker = config::installSuccessPath(home, appName);
  // The marker is only a file that exists. O_TRUNC leaves it empty, O_CLOEXEC keeps it out of
  // child processes, and UniqueFd closes it when the function returns.
  sys::UniqueFd file(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  // A failed open throws a path error that carries errno, so the install is not reported as
  // successful.
  if (!file) throw sys::pathError("open", marker, errno);
}

void runInstall(const Context& ctx, const InstallOptions& options) {
  const std::string appDir = absolutePath(ctx, options.appDir);
  // A missing app folder throws an error naming the absolute path.
  if (!runtime::existsOrThrow(appDir)) throw Error(fmt::format("no app at `{}`", appDir));

  checkForCLIUpdates(ctx);
  InstallTarget target;
  // The session gives both the API and the isolation mode, which decides every later branch.
  LocalSession session = newLocalSession(ctx, platform::Verify::Yes);
  target.api = std::move(session.api);
  const runtime::IsolationMode mode = session.mode;
  target.appDir = appDir;
  target.appName = runtime::appNameOf(appDir);
  // The config is needed for the Python version check and for the container's Python version.
  target.config =
      runtime::readOstrelConfigFile((fs::path(appDir) / runtime::kOstrelConfigFileName).string());
  // Only venv mode compares the app's Python version with the local one.
  if (mode == runtime::IsolationMode::Venv) {
    runtime::pythonVersionCheck(target.config, runtime::Confirm::No,
                                pythonCheckIO(ctx, ctx.prompt));
  }
  // The SDK version is read from requirements.txt. Venv mode then rejects a major version below 12
  // before anything is created.
  target.sdkVersion = runtime::getSDKVersion((fs::path(appDir) / "requirements.txt").string());
  if (mode == runtime::IsolationMode::Venv) checkVenvSDKVersion(target.sdkVersion);

  // UpdateCheck::Skip is used because checkForCLIUpdates already ran above.
  platform::systemAPI system = newSystemAPI(ctx, platform::UpdateCheck::Skip);
  target.connectorVersion =
      options.connector == "latest" ? system.getLatestConnectorVersion() : options.connector;
  target.indexURL = system.packageIndexURL();
  // The connector version may come from the system service: its control characters are shown.
  ctx.out << "SDK version: " << target.sdkVersion
          << " Connector version: " << ui::escapeControlCharacters(target.connectorVersion) << "\n";

  // The folders are touched only after every check has passed. A failed check therefore leaves the
  // previous install's marker in place.
  prepareInstallFolders(ctx, mode, target.appName);
  target.signalsDir = config::signalsPath(ctx.home, target.appName);
  if (mode == runtime::IsolationMode::Venv) {
    installVirtualEnvironment(ctx, target);
  } else {
    installInContainer(ctx, target, options.dns);
  }
  // This line is reached only when the mode's install did not throw.
  writeInstallMarker(ctx.home, target.appName);
  ctx.out << "The application has successfully been installed. Use the commmand 'ostrel-cli start' "
             "to start your app.\n";
}

}  // namespace

cli::Command& addInstallCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "install";
  cmd->shortHelp = "Install the app.";
  cmd->longHelp =
      "Install the app and its dependencies in the '.ostrel/ostrel-installs' folder in the user's "
      "home directory.";
  // At most one positional argument is accepted: the deprecated app name.
  cmd->args = cli::ArgRule::atMost(1);
  // The flags are held by a shared_ptr, so the run lambda keeps them alive after this function
  // returns.
  auto flags = std::make_shared<InstallOptions>();
  addAppDirFlag(*cmd, &flags->appDir);
  addDnsFlag(*cmd, FlagScope::AllModes, &flags->dns);
  cmd->flags.addString("connector", "", "latest", "Custom connector version (e.g. `5.2.0`",
                       &flags->connector);
  addYesFlag(*cmd, &flags->yes);
  // ctx is captured by reference, so it must outlive the command tree.
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    applyYesFlag(flags->yes, ctx.prompt);
    InstallOptions options = *flags;
    // Combines the --app-dir flag with the optional positional argument, writing any notice on
    // ctx.out.
    options.appDir = runtime::appDirArgument(flags->appDir, args, ctx.out);
    runInstall(ctx, options);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
