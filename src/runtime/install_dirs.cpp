#include "runtime/install_dirs.hpp"

#include <filesystem>
#include <vector>

#include "config/paths.hpp"
#include "error.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"
#include "sys/copy.hpp"
#include "sys/folder_listing.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {

namespace {

// True when nothing at all is at `path`, not even a dangling link.
bool absentAtAll(const std::string& path) {
  try {
    return !sys::entryExists(path);
  } catch (const sys::PathError&) {
    // What cannot be examined may be there, and must not be copied over.
    return false;
  }
}

}  // namespace

std::string appNameOf(const std::string& appDir) {
  std::string clean = appDir;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  size_t slash = clean.find_last_of('/');
  if (slash == std::string::npos || clean.size() == 1) return clean;
  return clean.substr(slash + 1);
}

std::string createInstallDir(const std::string& path, std::ostream& out) {
  bool failed = false;
  try {
    config::createOstrelDir(path);
  } catch (const Error&) {
    // The line below is printed either way; the failure follows it in our own words.
    failed = true;
  }
  out << "Creating app specific install dir " << appNameOf(path) << "\n";
  if (failed) throw Error("cannot create ostrel-installs directory");
  return path;
}

void clearInstallDir(const std::string& path) {
  std::vector<std::string> names;
  try {
    names = sys::listFolder(path);
  } catch (const sys::PathError& failure) {
    // A folder that cannot be opened has nothing to clear.
    if (failure.operation() == "open") return;
    throw Error("cannot read directory names");
  }
  for (const auto& name : names) {
    try {
      sys::removeTree((fs::path(path) / name).string());
    } catch (const sys::PathError&) {
      throw Error("cannot remove directory");
    }
  }
}

void verifyInstallPath(const std::string& home, const std::string& appName,
                       const std::string& appDir, std::ostream& out) {
  std::string marker = config::installSuccessPath(home, appName);
  if (existsOrThrow(marker)) return;
  out << "App installation was not found. The app should be installed with 'ostrel-cli install' "
         "before starting the app.\n";
  copyInstallPath(home, appDir, out);
  if (!existsOrThrow(marker)) throw Error("app is not (properly) installed");
}

void copyInstallPath(const std::string& home, const std::string& appDir, std::ostream& out) {
  std::string name = appNameOf(appDir);
  // Joined as text: the app folder "/" is named "/", which a path join would take as absolute.
  const fs::path old = fs::path((fs::path(appDir).parent_path() / "ostrel-installs").string() +
                                "/" + name + "-specific")
                           .lexically_normal();
  ExistsResult found = exists(old.string());
  if (!found.exists || !found.error.empty()) {
    out << "No old app installation directory found.\n";
    return;
  }
  std::string current;
  try {
    current = config::appInstallPath(home, name);
  } catch (const Error& e) {
    out << "Unable to copy installation directory: " << e.what() << "\n";
    return;
  }
  // Only the first use after an upgrade migrates: once `install` has touched the new folder
  // (a failed install removes its marker), copying the old one would bring the marker back.
  if (!absentAtAll(current)) {
    out << "Old app installation directory found, but not copied: the install directory " << current
        << " already exists.\n";
    return;
  }
  out << "Old app installation directory found, copying files to ostrel-installs directory...\n";
  try {
    sys::copyRecursive(old.string(), current);
  } catch (const Error& e) {
    out << "Unable to copy installation directory: " << e.what() << "\n";
  }
}

std::string virtualEnvironmentBinaryPath(const std::string& appDir) {
  return (fs::path(appDir) / "venv" / "bin").string();
}

std::string virtualEnvironmentSitePackagesPath(const std::string& appDir,
                                               const std::string& pythonCommand,
                                               sys::ProcessRunner& runner) {
  std::string version = getPythonVersion(pythonCommand, runner);
  return (fs::path(appDir) / "venv" / "lib" / ("python" + version) / "site-packages").string();
}

}  // namespace ostrel::runtime
