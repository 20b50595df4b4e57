#pragma once
// What the app-process commands (start, run, test, fix, install) share: the registration of
// their common flags with one copy of each help text, reading those flags into the launcher's
// settings, and opening an installed app.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "platform/api.hpp"
#include "runtime/app_process.hpp"

namespace ostrel::commands {

// Whether a flag's help marks it as used in docker mode only.
enum class FlagScope { AllModes, DockerOnly };

// --app-dir, default ".".
void addAppDirFlag(cli::Command& cmd);
// --dns, a list of IP addresses.
void addDnsFlag(cli::Command& cmd, FlagScope scope);
// -e/--env, name=value pairs handed to the app.
void addEnvFlag(cli::Command& cmd);
// -v/--volume, host:container mounts.
void addVolumeFlag(cli::Command& cmd, FlagScope scope);
// --echo-command.
void addEchoCommandFlag(cli::Command& cmd);
// --max-memory, default 500 (MB).
void addMaxMemoryFlag(cli::Command& cmd, FlagScope scope);

// The absolute app folder: --app-dir, or the deprecated positional app name of `args` (its
// warning printed on the context's output).
std::string readAppDir(const Context& ctx, const cli::Command& cmd,
                       const std::vector<std::string>& args);

// The launcher's settings from those of the flags above that `cmd` has (the others keep their
// defaults); throws the volume error of a bad --volume.
runtime::LaunchFlags readLaunchFlags(const cli::Command& cmd);
// Echo::Yes when --echo-command was given.
runtime::Echo readEcho(const cli::Command& cmd);

// The site of the app in the absolute folder `appDir` for the session `api`: its install
// folders under the context's home, the client's temporary folder and PATH. Checks nothing.
runtime::AppSite appSite(const Context& ctx, const platform::API& api, const std::string& appDir);

// appSite of an installed app: checks the install first (printing and migrating as
// verifyInstallPath does).
runtime::AppSite openInstalledApp(const Context& ctx, const platform::API& api,
                                  const std::string& appDir);

}  // namespace ostrel::commands
