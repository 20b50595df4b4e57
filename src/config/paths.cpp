/*
 * Builds the paths of the per-user home layout, each from the one above it (home, then .ostrel,
 * then ostrel-installs, then an app's folder), by joining and lexically cleaning names. Only the
 * path text is computed; nothing here touches the disk except createOstrelDir, which makes every
 * missing folder along a path.
 */
#include "config/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "error.hpp"

namespace fs = std::filesystem;

namespace ostrel::config {

namespace {

// Joins and cleans: no doubled separators, no "." elements, no trailing separator. `name` always
// goes below `base`, even when it starts with "/" (the app folder "/" is named "/").
std::string joined(const std::string& base, const std::string& name) {
  // lexically_normal folds doubled separators and "." elements, so joined("/home/u/", "/x") gives
  // "/home/u///x" and then "/home/u/x"; a trailing separator survives it as an empty last element.
  std::string path = fs::path(base + "/" + name).lexically_normal().string();
  // Drops that trailing separator ("/home/u/a/" becomes "/home/u/a"), but a path of one character
  // is left alone so the root "/" stays "/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string homePath(const sys::EnvironmentLookup& getenv) {
  std::string home = sys::valueOr(getenv, "HOME");
  // An empty HOME is refused just like an unset one.
  if (home.empty()) throw Error("$HOME is not defined");
  return home;
}

std::string ostrelPath(const std::string& home) { return joined(home, ".ostrel"); }

std::string configurationFilePath(const std::string& home) {
  return joined(ostrelPath(home), "configuration");
}

std::string configurationLockPath(const std::string& configurationPath) {
  // A plain suffix, not joined: the lock sits beside the file with the same folder.
  return configurationPath + ".lock";
}

std::string credentialsFilePath(const std::string& home) {
  return joined(ostrelPath(home), "credentials");
}

std::string installsPath(const std::string& home) {
  return joined(ostrelPath(home), "ostrel-installs");
}

std::string appInstallPath(const std::string& home, const std::string& appName) {
  return joined(installsPath(home), appName + "-specific");
}

std::string installSuccessPath(const std::string& home, const std::string& appName) {
  return joined(appInstallPath(home, appName), ".installsuccess");
}

std::string pipCachePath(const std::string& home, const std::string& appName) {
  return joined(appInstallPath(home, appName), "pip-cache");
}

std::string signalsPath(const std::string& home, const std::string& appName) {
  return joined(appInstallPath(home, appName), "signals");
}

void createOstrelDir(const std::string& path) {
  std::error_code ec;
  fs::path current;
  // Iterating the path yields the root "/" first and then each element, so `current` grows one
  // prefix at a time from the top.
  for (const fs::path& part : fs::path(path)) {
    current /= part;
    if (fs::is_directory(current, ec)) continue;
    // mkdir applies the user's umask on top of 0744, as every program should.
    if (::mkdir(current.c_str(), 0744) != 0 && errno != EEXIST) break;
  }
  // Success is judged only here: a mkdir that fails in the loop, or a part that exists as a file,
  // leaves `path` missing, and this check reports it.
  if (!fs::is_directory(path, ec)) throw Error("unable to create folder '" + path + "'");
}

}  // namespace ostrel::config
