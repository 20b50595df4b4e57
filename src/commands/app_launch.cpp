#include "commands/app_launch.hpp"

#include "config/paths.hpp"
#include "runtime/app_dir_argument.hpp"
#include "runtime/docker.hpp"
#include "runtime/install_dirs.hpp"

namespace ostrel::commands {

namespace {

constexpr const char* kDockerOnly = "(Docker only) ";

std::string scoped(FlagScope scope, const std::string& text) {
  return scope == FlagScope::DockerOnly ? kDockerOnly + text : text;
}

bool has(const cli::Command& cmd, const char* name) { return cmd.flags.find(name) != nullptr; }

}  // namespace

void addAppDirFlag(cli::Command& cmd) {
  cmd.flags.addString(
      "app-dir", "", ".",
      "Path to the directory that contains the app code (default: current working directory).");
}

void addDnsFlag(cli::Command& cmd, FlagScope scope) {
  cmd.flags.addIPSlice("dns", "", {}, scoped(scope, "Custom DNS servers (e.g. `1.1.1.1`)"));
}

void addEnvFlag(cli::Command& cmd) {
  cmd.flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
}

void addVolumeFlag(cli::Command& cmd, FlagScope scope) {
  // The docker-only wording has always lacked the closing parenthesis; help pages stay as they
  // were.
  std::string text =
      "Additional volumes in container. Formatted as `{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. "
      "`/host/volume/path:/usr/src/docs`";
  if (scope == FlagScope::AllModes) text += ")";
  cmd.flags.addStringSlice("volume", "v", {}, scoped(scope, text));
}

void addEchoCommandFlag(cli::Command& cmd) {
  cmd.flags.addBool("echo-command", "", false, "Only echo command, no execution");
}

void addMaxMemoryFlag(cli::Command& cmd, FlagScope scope) {
  cmd.flags.addInt("max-memory", "", runtime::kDefaultMemoryLimit,
                   scoped(scope, "Memory limit of the container in megabytes (e.g. `500`)"));
}

std::string readAppDir(const Context& ctx, const cli::Command& cmd,
                       const std::vector<std::string>& args) {
  return runtime::absoluteAppDir(
      runtime::appDirArgument(cmd.flags.getString("app-dir"), args, ctx.out));
}

runtime::LaunchFlags readLaunchFlags(const cli::Command& cmd) {
  runtime::LaunchFlags flags;
  if (has(cmd, "dns")) flags.dns = cmd.flags.getIPSlice("dns");
  if (has(cmd, "env")) flags.env = cmd.flags.getStringToString("env");
  if (has(cmd, "max-memory")) flags.memoryLimit = cmd.flags.getInt("max-memory");
  // Checked last: a bad volume is reported after the warnings of the other flags.
  if (has(cmd, "volume")) flags.volumes = runtime::parseVolumes(cmd.flags.getStringSlice("volume"));
  return flags;
}

runtime::Echo readEcho(const cli::Command& cmd) {
  return cmd.flags.getBool("echo-command") ? runtime::Echo::Yes : runtime::Echo::No;
}

runtime::AppSite appSite(const Context& ctx, const platform::API& api, const std::string& appDir) {
  runtime::AppSite site;
  site.account = {api.environment, api.username, api.token};
  site.appDir = appDir;
  site.appName = runtime::appNameOf(appDir);
  site.packagesDir = config::pipCachePath(ctx.home, site.appName);
  site.signalsDir = config::signalsPath(ctx.home, site.appName);
  site.tmpDir = sys::tempDirectory(ctx.getenv);
  site.clientPath = sys::valueOr(ctx.getenv, "PATH");
  site.dockerToolbox = runtime::usingDockerToolbox(ctx.getenv);
  return site;
}

runtime::AppSite openInstalledApp(const Context& ctx, const platform::API& api,
                                  const std::string& appDir) {
  runtime::verifyInstallPath(ctx.home, runtime::appNameOf(appDir), appDir, ctx.out);
  return appSite(ctx, api, appDir);
}

}  // namespace ostrel::commands
