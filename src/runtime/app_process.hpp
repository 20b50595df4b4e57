#pragma once
// One launcher for the app processes of start, run, test and fix: the venv or docker process
// for the account's isolation mode, built from the flags the commands share, and run or only
// echoed. Building a process has no side effect; only runOrEcho starts anything.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/child_process.hpp"
#include "runtime/docker.hpp"
#include "runtime/environment.hpp"
#include "runtime/isolation_mode.hpp"
#include "sys/process.hpp"

namespace ostrel::runtime {

// The settings an app process takes from the command's flags.
struct LaunchFlags {
  std::vector<std::string> dns;               // --dns, canonical IP texts (docker)
  EnvironmentMap env;                         // --env, on top of the standard variables
  VolumeMap volumes;                          // --volume, on top of the standard mounts (docker)
  int64_t memoryLimit = kDefaultMemoryLimit;  // --max-memory (docker)
  std::string pythonVersion;  // image version (docker): the settings file's or --python
  Autoreload autoreload = Autoreload::Off;
};

// Where an installed app lives and whom it runs as.
struct AppSite {
  AppAccount account;  // whom the app connects as
  std::string appDir;  // absolute
  std::string appName;
  std::string packagesDir;     // <install folder>/pip-cache (docker)
  std::string signalsDir;      // <install folder>/signals
  std::string tmpDir;          // the client's temporary folder (venv)
  std::string clientPath;      // the client's own PATH (venv)
  bool dockerToolbox = false;  // mounts in Docker Toolbox form (docker)
};

// Whether a docker app process first removes a container left over under the one container name
// (test leaves it alone).
enum class LeftOverContainer { Remove, Keep };

// The words an app process runs, one form per isolation mode.
struct AppCommand {
  std::vector<std::string> venv;
  std::vector<std::string> docker;
  LeftOverContainer leftOver = LeftOverContainer::Remove;
};

// A prepared app process. In docker mode a left-over container is removed before it starts,
// unless the command keeps it.
struct AppProcess {
  sys::ProcessSpec spec;
  bool removeContainerFirst = false;
};

// The docker settings of `site` and `flags`: the standard variables plus --env, the standard
// mounts plus --volume, the DNS servers, the memory limit and the image's Python version.
DockerRunSettings dockerSettings(const AppSite& site, const LaunchFlags& flags);

// The variables of venv mode for `site`, plus --env.
EnvironmentMap venvEnvironment(const AppSite& site, const LaunchFlags& flags);

// The process of `command` for `mode` with `site` and `flags`. Starts nothing.
AppProcess appProcess(IsolationMode mode, const AppSite& site, const LaunchFlags& flags,
                      const AppCommand& command);

// Whether runOrEcho only prints the command line.
enum class Echo { No, Yes };

// With Echo::Yes prints the printable command line of `process` to `out` and runs nothing.
// Otherwise removes a left-over container when the process asks for it, then runs the process
// through `runner` with runAppProcess (stop signals passed on; a failed start throws) and returns
// how it ended.
sys::ProcessResult runOrEcho(const AppProcess& process, Echo echo, sys::ProcessRunner& runner,
                             std::ostream& out);

}  // namespace ostrel::runtime
