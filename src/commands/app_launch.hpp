#pragma once
// What the app-process commands (start, run, test, fix, install) share: the registration of
// their common flags with one copy of each help text, each bound to the field given, the
// launcher's settings from those fields, and opening an installed app.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "platform/api.hpp"
#include "runtime/app_process.hpp"

namespace ostrel::commands {

// Whether a flag's help marks it as used in docker mode only.
enum class FlagScope { AllModes, DockerOnly };

// The app-process flags of a command as given. A command binds those it has to these fields
// (the others keep their defaults).
struct LaunchOptions {
  std::string appDir;                // --app-dir
  runtime::LaunchFlags launch;       // --dns, --env, --max-memory
  std::vector<std::string> volumes;  // --volume as typed; checked by launchFlags
  bool echoCommand = false;          // --echo-command
};

// --app-dir, default ".", bound to `field`.
void addAppDirFlag(cli::Command& cmd, std::string* field);
// --dns, a list of IP addresses, bound to `field`.
void addDnsFlag(cli::Command& cmd, FlagScope scope, std::vector<std::string>* field);
// -e/--env, name=value pairs handed to the app, bound to `field`.
void addEnvFlag(cli::Command& cmd, runtime::EnvironmentMap* field);
// -v/--volume, host:container mounts as typed, bound to `field`.
void addVolumeFlag(cli::Command& cmd, FlagScope scope, std::vector<std::string>* field);
// --echo-command, bound to `field`.
void addEchoCommandFlag(cli::Command& cmd, bool* field);
// --max-memory, default 500 (MB), bound to `field`.
void addMaxMemoryFlag(cli::Command& cmd, FlagScope scope, int64_t* field);

// The absolute app folder: `appDirFlag` (--app-dir), or the deprecated positional app name of
// `args` (its warning printed on the context's output).
std::string readAppDir(const Context& ctx, const std::string& appDirFlag,
                       const std::vector<std::string>& args);

// The launcher's settings: `options.launch` with the mounts of --volume; throws the volume
// error of a bad --volume.
runtime::LaunchFlags launchFlags(const LaunchOptions& options);
// Echo::Yes when --echo-command was given.
runtime::Echo echoOf(const LaunchOptions& options);

// The platform session and the isolation mode of a command that works on the app locally.
struct LocalSession {
  platform::API api;
  runtime::IsolationMode mode;
};

// Makes the session (its credentials checked), then reads the isolation mode, and only then
// proves the session with the platform when `verify` is Verify::Yes: an account whose mode is
// neither venv nor docker is refused before any platform request or folder of the command.
LocalSession newLocalSession(const Context& ctx, platform::Verify verify);

// The site of the app in the absolute folder `appDir` for the session `api`: its install
// folders under the context's home, the client's temporary folder and PATH. Checks nothing.
runtime::AppSite appSite(const Context& ctx, const platform::API& api, const std::string& appDir);

// appSite of an installed app: checks the install first (printing and migrating as
// verifyInstallPath does).
runtime::AppSite openInstalledApp(const Context& ctx, const platform::API& api,
                                  const std::string& appDir);

}  // namespace ostrel::commands
