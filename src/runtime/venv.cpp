/*
 * Builds the commands for the app's virtual environment: creating it with a given python,
 * installing the SDK, connector and requirements with its pip, starting the connector and running
 * the code modifier. Paths are joined onto appDir, and the interpreter and pip are taken from
 * virtualEnvironmentBinaryPath(appDir). The word lists from venvPipInstallWords, venvStartWords
 * and venvFixWords become a process through getVirtualEnvironmentCommand. removeVirtualEnvironment
 * deletes appDir/venv, retrying with growing waits through a sleeper the caller passes in.
 */
#include "runtime/venv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "error.hpp"
#include "runtime/docker.hpp"
#include "runtime/install_dirs.hpp"
#include "sys/folder_listing.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {

namespace {

// The path operator inserts a separator only when one is missing, so "app" and "app/" both give
// "app/venv".
std::string join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

// The failure of one attempt at removing `path`, if any.
std::optional<sys::PathError> removalFailure(const std::string& path) {
  // Only a PathError is turned into a value; any other exception from removeTree reaches the
  // caller of removeVirtualEnvironment.
  try {
    sys::removeTree(path);
  } catch (const sys::PathError& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace

sys::ProcessSpec getVirtualEnvironmentCommand(const EnvironmentMap& environment,
                                              const std::vector<std::string>& command) {
  if (command.empty()) throw Error("no command given to run in the virtual environment");
  sys::ProcessSpec process;
  // The first word is the program and the rest are its arguments: {"python", "-V"} gives program
  // "python" and args {"-V"}.
  process.program = command.front();
  process.args.assign(command.begin() + 1, command.end());
  // The app's variables are copied in the map's own iteration order.
  process.env.assign(environment.begin(), environment.end());
  return process;
}

std::string virtualEnvironmentPython(const std::string& appDir) {
  return join(virtualEnvironmentBinaryPath(appDir), "python");
}

sys::ProcessSpec venvCreateCommand(const std::string& pythonCommand, const std::string& appDir) {
  sys::ProcessSpec process;
  process.program = pythonCommand;
  // The environment is always made at appDir/venv, the same folder that removeVirtualEnvironment
  // deletes.
  process.args = {"-m", "venv", join(appDir, "venv")};
  // Input is discarded so that this step cannot wait on the terminal.
  process.stdinMode = sys::Stream::Discard;
  return process;
}

std::vector<std::string> venvPipInstallWords(const std::string& appDir,
                                             const std::string& sdkVersion,
                                             const std::string& connectorVersion,
                                             const std::string& indexURL) {
  // Both packages are pinned with "==", so sdkVersion "1.2" gives "ostrel==1.2"; "--no-input"
  // keeps pip from prompting.
  return {join(virtualEnvironmentBinaryPath(appDir), "pip"),
          "install",
          "ostrel==" + sdkVersion,
          "ostrel-connector==" + connectorVersion,
          "-r",
          join(appDir, "requirements.txt"),
          "-i",
          indexURL,
          "--no-input",
          "--disable-pip-version-check"};
}

std::vector<std::string> venvStartWords(const std::string& appDir) {
  return {virtualEnvironmentPython(appDir), "-Wd", "-c", kConnectorStartProgram};
}

std::vector<std::string> venvFixWords(const std::string& appDir,
                                      const std::vector<std::string>& options) {
  std::vector<std::string> words{virtualEnvironmentPython(appDir),
                                 "-m",
                                 "ostrel._codemod",
                                 join(appDir, "app"),
                                 join(appDir, "manifest"),
                                 join(appDir, "requirements.txt")};
  // The caller's options come after the three paths, at the end of the command line.
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

void removeVirtualEnvironment(const std::string& appDir, const Sleeper& sleep) {
  const std::string venv = join(appDir, "venv");
  std::optional<sys::PathError> failure = removalFailure(venv);
  // Trace: after a failed first attempt the loop waits 1 s and tries again, then 2 s, then 3 s.
  // That makes at most four attempts and six seconds of waiting, and the loop stops at the first
  // success.
  for (int attempt = 1; failure && attempt <= 3; ++attempt) {
    sleep(std::chrono::seconds(attempt));
    failure = removalFailure(venv);
  }
  if (!failure) return;
  // Only a permission failure gets the long message, which names the operation, the path and the
  // cause.
  if (failure->code() == EACCES || failure->code() == EPERM) {
    throw Error(
        "cannot complete installation of app. During the removal of the existing 'venv' folder the "
        "following error occured:\nOperation '" +
        failure->operation() + "' on '" + failure->path() + "' failed because '" +
        sys::errnoText(failure->code()) +
        "'\nPlease make sure that the file is not in use by another process or remove the virtual "
        "environment folder 'venv' manually");
  }
  // Any other error code ends with this short message.
  throw Error("cannot remove 'venv'");
}

}  // namespace ostrel::runtime
