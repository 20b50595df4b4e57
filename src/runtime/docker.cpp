/*
 * Builds the docker command lines for the app container and its helper commands.
 * getDockerRunCommand turns DockerRunSettings into a docker run call with memory limit, mounts,
 * variables, DNS servers and the python image, followed by the command words. The word helpers
 * supply what runs inside the container. parseVolumes checks --volume texts, and the Docker
 * Toolbox helpers rewrite Windows host paths for mounts.
 */
#include "runtime/docker.hpp"

#include <cctype>

#include "error.hpp"
#include "runtime/app_config.hpp"

namespace ostrel::runtime {

namespace {

constexpr const char* kTokenVariable = "OSTREL_TOKEN";

// Keeps empty pieces: "a::b" gives "a", "", "b", and "" gives one empty piece.
std::vector<std::string> splitAll(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

sys::ProcessSpec getDockerRunCommand(const DockerRunSettings& settings,
                                     const std::vector<std::string>& command) {
  sys::ProcessSpec process;
  process.program = "docker";
  auto& args = process.args;
  args.push_back("run");
  // A limit of 512 becomes "--memory=512m"; kNoMemoryLimit leaves the flag out.
  if (settings.memoryLimit != kNoMemoryLimit) {
    args.push_back("--memory=" + std::to_string(settings.memoryLimit) + "m");
  }
  // Every container gets the same name, which is the one removeOstrelContainer removes.
  args.insert(args.end(), {"--rm", "-it", "--network=host", "--name", kContainerName});
  for (const auto& [host, container] : settings.volumes) {
    std::string hostPath = settings.dockerToolbox ? convertToDockerToolboxPath(host) : host;
    args.insert(args.end(), {"-v", hostPath + ":" + container});
  }
  for (const auto& [name, value] : settings.environment) {
    // The token's value stays out of the argument list, so printableCommand does not show it; it
    // reaches docker through the process environment instead.
    if (name == kTokenVariable) {
      // docker reads the value of a bare "-e NAME" from its own environment.
      args.insert(args.end(), {"-e", name});
      process.env.emplace_back(name, value);
    } else {
      args.insert(args.end(), {"-e", name + "=" + value});
    }
  }
  for (const auto& server : settings.dns) args.push_back("--dns=" + server);
  args.push_back("-w=/usr/src/app/");
  // E.g. version "3.8" selects image "python:3.8-buster".
  args.push_back("python:" + settings.pythonVersion + "-buster");
  args.insert(args.end(), command.begin(), command.end());
  return process;
}

VolumeMap getStandardVolumes(const std::string& appDir, const std::string& packagesDir,
                             const std::string& signalsDir) {
  return {{appDir, kContainerAppDir},
          {packagesDir, kContainerPackagesDir},
          {signalsDir, kContainerSignalsDir}};
}

bool usingDockerToolbox(const sys::EnvironmentLookup& getenv) {
  return getenv("DOCKER_TOOLBOX_INSTALL_PATH").has_value();
}

std::string convertToDockerToolboxPath(const std::string& hostPath) {
  // E.g. "C:\Users\me" becomes "//c/Users/me"; a path without a colon is returned unchanged, and
  // only the first two pieces are used.
  std::vector<std::string> pieces = splitAll(hostPath, ':');
  if (pieces.size() < 2) return hostPath;
  std::string drive = pieces[0];
  for (char& c : drive) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest = pieces[1];
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return "//" + drive + rest;
}

sys::ProcessResult removeOstrelContainer(sys::ProcessRunner& runner) {
  sys::ProcessSpec process;
  process.program = "docker";
  process.args = {"rm", "--force", kContainerName};
  // docker's complaint when no such container exists is hidden; the result is returned to the
  // caller.
  process.stderrMode = sys::Stream::Discard;
  return runner.run(process);
}

VolumeMap parseVolumes(const std::vector<std::string>& volumes) {
  VolumeMap parsed;
  for (const auto& text : volumes) {
    std::vector<std::string> pieces = splitAll(text, ':');
    // A Windows host path such as "C:\x:/y" splits into three pieces and is refused here.
    if (pieces.size() != 2) throw Error("invalid volume string. Should be `src:dest`");
    const std::string& host = pieces[0];
    // The map holds one container path per host path, so mounting the same host path twice is
    // refused.
    if (parsed.count(host) != 0) throw Error("Double defined volume `" + host + "`");
    // A failed examination counts as existing: docker reports the real problem.
    if (!exists(host).exists) throw Error("Host directory/file `" + host + "` does not exist");
    parsed[host] = pieces[1];
  }
  return parsed;
}

std::vector<std::string> dockerClearPackagesWords() {
  return {"bash", "-c", "rm -rf /usr/src/packages/*"};
}

std::vector<std::string> dockerPipInstallWords(const std::string& sdkVersion,
                                               const std::string& connectorVersion,
                                               const std::string& indexURL) {
  return {"pip",
          "install",
          "ostrel==" + sdkVersion,
          "ostrel-connector==" + connectorVersion,
          "-r",
          "/usr/src/app/requirements.txt",
          "-t",
          "/usr/src/packages",
          "-i",
          indexURL,
          "--no-input",
          "--disable-pip-version-check"};
}

std::vector<std::string> dockerStartWords() {
  // -Wd turns on Python's default warning filter, so deprecation warnings from the app are shown.
  return {"python", "-Wd", "-c", kConnectorStartProgram};
}

std::vector<std::string> dockerFixWords(const std::vector<std::string>& options) {
  std::vector<std::string> words{"python", "-m", "ostrel._codemod", kContainerAppDir};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

}  // namespace ostrel::runtime
