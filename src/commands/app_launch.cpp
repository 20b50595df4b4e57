/*
 * Registers the flags shared by the app-process commands and turns their values into what the
 * launcher needs. The registrars bind each flag to a field of LaunchOptions, adding a "(Docker
 * only) " prefix to the help where the scope asks for it. Once parsing is done, launchFlags and
 * echoOf turn those fields into launcher settings. readAppDir, newLocalSession and appSite or
 * openInstalledApp supply the folder, the session and the site. Every folder of the site derives
 * from the app name taken from the folder, and the temporary folder and PATH come from the
 * context's environment lookup.
 */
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

}  // namespace

void addAppDirFlag(cli::Command& cmd, std::string* field) {
  cmd.flags.addString(
      "app-dir", "", ".",
      "Path to the directory that contains the app code (default: current working directory).",
      field);
}

void addDnsFlag(cli::Command& cmd, FlagScope scope, std::vector<std::string>* field) {
  cmd.flags.addIPSlice("dns", "", {}, scoped(scope, "Custom DNS servers (e.g. `1.1.1.1`)"), field);
}

void addEnvFlag(cli::Command& cmd, runtime::EnvironmentMap* field) {
  cmd.flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)",
                              field);
}

void addVolumeFlag(cli::Command& cmd, FlagScope scope, std::vector<std::string>* field) {
  // The docker-only wording has always lacked the closing parenthesis; help pages stay as they
  // were.
  std::string text =
      "Additional volumes in container. Formatted as `{HOSTVOLUME}:{CONTAINERVOLUME}` (e.g. "
      "`/host/volume/path:/usr/src/docs`";
  if (scope == FlagScope::AllModes) text += ")";
  cmd.flags.addStringSlice("volume", "v", {}, scoped(scope, text), field);
}

void addEchoCommandFlag(cli::Command& cmd, bool* field) {
  cmd.flags.addBool("echo-command", "", false, "Only echo command, no execution", field);
}

void addMaxMemoryFlag(cli::Command& cmd, FlagScope scope, int64_t* field) {
  cmd.flags.addInt("max-memory", "", runtime::kDefaultMemoryLimit,
                   scoped(scope, "Memory limit of the container in megabytes (e.g. `500`)"), field);
}

std::string readAppDir(const Context& ctx, const std::string& appDirFlag,
                       const std::vector<std::string>& args) {
  // appDirArgument chooses between the flag and the positional argument, printing any warning to
  // ctx.out, before the result is made absolute. A relative --app-dir such as the default "." is
  // therefore resolved here, once.
  return absolutePath(ctx, runtime::appDirArgument(appDirFlag, args, ctx.out));
}

LocalSession newLocalSession(const Context& ctx, platform::Verify verify) {
  // Braced initialisation runs left to right, so newAPI (with Verify::No, which defers the
  // platform proof) completes before isolationMode reads the mode. The proof in the next line
  // therefore only happens after the mode check.
  LocalSession session{newAPI(ctx, platform::Verify::No), isolationMode(ctx)};
  if (verify == platform::Verify::Yes) session.api.verifyCredentials();
  return session;
}

runtime::LaunchFlags launchFlags(const LaunchOptions& options) {
  runtime::LaunchFlags flags = options.launch;
  // Any volumes already held in options.launch are replaced wholesale by the parsed --volume list;
  // if parseVolumes throws, no flags are returned.
  flags.volumes = runtime::parseVolumes(options.volumes);
  return flags;
}

runtime::Echo echoOf(const LaunchOptions& options) {
  return options.echoCommand ? runtime::Echo::Yes : runtime::Echo::No;
}

runtime::AppSite appSite(const Context& ctx, const platform::API& api, const std::string& appDir) {
  runtime::AppSite site;
  // The account is copied from the session, so the site carries exactly the credentials the
  // session was made with.
  site.account = {api.environment, api.username, api.token};
  site.appDir = appDir;
  site.appName = runtime::appNameOf(appDir);
  site.packagesDir = config::pipCachePath(ctx.home, site.appName);
  site.signalsDir = config::signalsPath(ctx.home, site.appName);
  // The temporary folder, PATH and Docker Toolbox detection are all read through ctx.getenv rather
  // than from the app folder.
  site.tmpDir = sys::tempDirectory(ctx.getenv);
  site.clientPath = sys::valueOr(ctx.getenv, "PATH");
  site.dockerToolbox = runtime::usingDockerToolbox(ctx.getenv);
  return site;
}

runtime::AppSite openInstalledApp(const Context& ctx, const platform::API& api,
                                  const std::string& appDir) {
  // The install check runs before the site is built, so a failing check throws without producing a
  // site; appNameOf is evaluated again inside appSite from the same folder.
  runtime::verifyInstallPath(ctx.home, runtime::appNameOf(appDir), appDir, ctx.out);
  return appSite(ctx, api, appDir);
}

}  // namespace ostrel::commands
