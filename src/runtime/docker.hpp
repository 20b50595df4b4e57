#pragma once
// Container command lines of the docker isolation mode: `docker run` of the official Python
// image with the app folder, the installed packages and the signals folder mounted, the
// removal of a left-over container, the volumes a developer adds, and the command words of each
// docker child process that install, start, run, test and fix start.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/child_process.hpp"
#include "sys/environment.hpp"
#include "sys/process.hpp"

namespace ostrel::runtime {

// The one container name of every app and command.
inline constexpr const char* kContainerName = "ostrel_container";
// Mount points inside the container.
inline constexpr const char* kContainerAppDir = "/usr/src/app";
inline constexpr const char* kContainerPackagesDir = "/usr/src/packages";
inline constexpr const char* kContainerSignalsDir = "/usr/src/signals";
// Memory limit that runs a container without limit.
inline constexpr int64_t kNoMemoryLimit = -1;
// Memory limit of install, test and fix containers (MB), and start's and run's default.
inline constexpr int64_t kDefaultMemoryLimit = 500;
// The Python program that starts the SDK's connector.
inline constexpr const char* kConnectorStartProgram = "import connector; connector.start()";

// The settings of one `docker run`.
struct DockerRunSettings {
  VolumeMap volumes;
  EnvironmentMap environment;
  std::vector<std::string> dns;  // IP addresses in canonical text form, in the developer's order
  int64_t memoryLimit = kDefaultMemoryLimit;  // MB; kNoMemoryLimit for none
  std::string pythonVersion;                  // image "python:<version>-buster"
  bool dockerToolbox = false;  // host paths in Docker Toolbox form (see usingDockerToolbox)
};

// `docker run` with `settings` and `command` (the words run in the container; none: the image's
// default program). OSTREL_TOKEN travels as "-e OSTREL_TOKEN" plus the docker child's own
// environment, never as a value in the arguments. The child shares the client's terminal.
sys::ProcessSpec getDockerRunCommand(const DockerRunSettings& settings,
                                     const std::vector<std::string>& command);

// The three standard mounts: appDir -> /usr/src/app, packagesDir -> /usr/src/packages,
// signalsDir -> /usr/src/signals.
VolumeMap getStandardVolumes(const std::string& appDir, const std::string& packagesDir,
                             const std::string& signalsDir);

// True when DOCKER_TOOLBOX_INSTALL_PATH is set (to any value, empty included) in the
// environment read through `getenv`.
bool usingDockerToolbox(const sys::EnvironmentLookup& getenv);

// A host path in the form Docker Toolbox mounts: C:\Users\ann -> //c/Users/ann. A path without
// a ":" (an ordinary Linux path) is returned unchanged.
std::string convertToDockerToolboxPath(const std::string& hostPath);

// Runs "docker rm --force ostrel_container" (output to the client's, errors discarded) and
// returns how it ended; callers ignore the result.
sys::ProcessResult removeOstrelContainer(sys::ProcessRunner& runner);

// Checks the --volume texts "host:container" in order and returns them as a map. Throws
// ostrel::Error "invalid volume string. Should be `src:dest`", "Double defined volume `<host>`"
// or "Host directory/file `<host>` does not exist" for the first bad text.
VolumeMap parseVolumes(const std::vector<std::string>& volumes);

// Container words of install's first run: empty /usr/src/packages.
std::vector<std::string> dockerClearPackagesWords();
// Container words of install's second run: pip installs the SDK `sdkVersion`, the connector
// `connectorVersion` and the app's requirements from `indexURL` into /usr/src/packages.
std::vector<std::string> dockerPipInstallWords(const std::string& sdkVersion,
                                               const std::string& connectorVersion,
                                               const std::string& indexURL);
// Container words of start: the connector with warnings shown.
std::vector<std::string> dockerStartWords();
// Container words of fix: the SDK's code modifier on /usr/src/app, then `options`.
std::vector<std::string> dockerFixWords(const std::vector<std::string>& options);

}  // namespace ostrel::runtime
