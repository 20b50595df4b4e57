/*
 * Builds an app process in two steps: dockerSettings or venvEnvironment merge the standard values
 * with the developer's flags, and appProcess pairs them with the mode's command words. runOrEcho
 * then prints or runs the result.
 */
#include "runtime/app_process.hpp"

#include <ostream>

#include "runtime/venv.hpp"

namespace ostrel::runtime {

DockerRunSettings dockerSettings(const AppSite& site, const LaunchFlags& flags) {
  DockerRunSettings settings;
  settings.environment = getStandardEnvironmentVariablesDocker(site.account, flags.autoreload);
  // Merged after the standard variables, so an --env entry of the same name replaces the standard
  // one; volumes follow the same rule.
  combine(settings.environment, flags.env);
  settings.volumes = getStandardVolumes(site.appDir, site.packagesDir, site.signalsDir);
  combine(settings.volumes, flags.volumes);
  settings.dns = flags.dns;
  settings.memoryLimit = flags.memoryLimit;
  settings.pythonVersion = flags.pythonVersion;
  settings.dockerToolbox = site.dockerToolbox;
  return settings;
}

EnvironmentMap venvEnvironment(const AppSite& site, const LaunchFlags& flags) {
  EnvironmentMap env = getStandardEnvironmentVariablesVirtualEnv(
      site.account, flags.autoreload, site.appDir, site.signalsDir, site.tmpDir, site.clientPath);
  combine(env, flags.env);
  return env;
}

AppProcess appProcess(IsolationMode mode, const AppSite& site, const LaunchFlags& flags,
                      const AppCommand& command) {
  switch (mode) {
    case IsolationMode::Venv:
      return {getVirtualEnvironmentCommand(venvEnvironment(site, flags), command.venv), false};
    case IsolationMode::Docker:
      break;
  }
  // Only the docker branch can ask for a left-over container to be removed; the venv branch always
  // passes false.
  return {getDockerRunCommand(dockerSettings(site, flags), command.docker),
          command.leftOver == LeftOverContainer::Remove};
}

sys::ProcessResult runOrEcho(const AppProcess& process, Echo echo, sys::ProcessRunner& runner,
                             std::ostream& out) {
  if (echo == Echo::Yes) {
    out << printableCommand(process.spec) << std::endl;
    // An echoed command returns a default result and runs no container removal.
    return {};
  }
  if (process.removeContainerFirst) removeOstrelContainer(runner);
  return runAppProcess(process.spec, runner);
}

}  // namespace ostrel::runtime
