#include "config/lookups.hpp"

#include <filesystem>

#include "config/paths.hpp"
#include "config/store.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

bool fileMayExist(const std::string& path) {
  try {
    return sys::pathExists(path);
  } catch (const sys::PathError&) {
    // The caller's read of the file reports why it cannot be looked at.
    return true;
  }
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
