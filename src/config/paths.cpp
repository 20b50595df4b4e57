#include "config/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "error.hpp"

namespace fs = std::filesystem;

namespace ostrel::config {

namespace {

// Joins and cleans: no doubled separators, no "." elements, no trailing separator.
std::string joined(const std::string& base, const std::string& name) {
  std::string path = (fs::path(base) / name).lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string homePath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') throw Error("$HOME is not defined");
  return home;
}

std::string ostrelPath() { return joined(homePath(), ".ostrel"); }

std::string configurationFilePath() { return joined(ostrelPath(), "configuration"); }

std::string credentialsFilePath() { return joined(ostrelPath(), "credentials"); }

std::string installsPath() { return joined(ostrelPath(), "ostrel-installs"); }

std::string appInstallPath(const std::string& appName) {
  return joined(installsPath(), appName + "-specific");
}

std::string installSuccessPath(const std::string& appName) {
  return joined(appInstallPath(appName), ".installsuccess");
}

std::string pipCachePath(const std::string& appName) {
  return joined(appInstallPath(appName), "pip-cache");
}

std::string signalsPath(const std::string& appName) {
  return joined(appInstallPath(appName), "signals");
}

void createOstrelDir(const std::string& path) {
  std::error_code ec;
  fs::path current;
  for (const fs::path& part : fs::path(path)) {
    current /= part;
    if (fs::is_directory(current, ec)) continue;
    // mkdir applies the user's umask on top of 0744, as every program should.
    if (::mkdir(current.c_str(), 0744) != 0 && errno != EEXIST) break;
  }
  if (!fs::is_directory(path, ec)) throw Error("unable to create folder '" + path + "'");
}

}  // namespace ostrel::config
