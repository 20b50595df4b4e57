#include "config/lookups.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "config/paths.hpp"
#include "config/store.hpp"

namespace ostrel::config {

bool fileMayExist(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string getConfiguredIsolationMode(const std::string& home) {
  std::string path = configurationFilePath(home);
  if (!fileMayExist(path)) return "venv";
  configurationData data = readConfigurationFile(path);
  auto active = data.accounts.find(data.active);
  return active == data.accounts.end() ? "" : active->second.isolationMode;
}

std::string getConfiguredPythonCommand(const std::string& home) {
  std::string path = configurationFilePath(home);
  std::string folder;
  if (fileMayExist(path)) {
    configurationData data = readConfigurationFile(path);
    auto account = data.accounts.find(defaultAccountName);
    if (account != data.accounts.end()) folder = account->second.pythonPath;
  }
  if (folder.empty()) return "python3";
  std::string command = (std::filesystem::path(folder) / "python3").lexically_normal().string();
  return command;
}

}  // namespace ostrel::config
