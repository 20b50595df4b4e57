/*
 * Implements the once-per-run reading of the configuration file and the lookups on its contents.
 * ConfigurationSnapshot::data reads the file lazily on the first call and caches either the
 * contents or the exception. Later calls then return or rethrow the same result. The lookups take
 * the optional contents, so a missing file and a missing account get different answers.
 */
#include "config/lookups.hpp"

#include <filesystem>
#include <stdexcept>

#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

const std::optional<configurationData>& ConfigurationSnapshot::data() const {
  if (path_.empty()) throw std::logic_error("the configuration of this run is not set up");
  if (!read_) {
    try {
      // When the file surely does not exist, data_ stays nullopt and counts as "no file".
      if (fileMayExist(path_)) data_ = readConfigurationFile(path_);
    } catch (...) {
      error_ = std::current_exception();
    }
    // Marked read even after a failure, so the file is never read a second time and the stored
    // error is rethrown instead.
    read_ = true;
  }
  if (error_) std::rethrow_exception(error_);
  return data_;
}

bool fileMayExist(const std::string& path) {
  try {
    return sys::pathExists(path);
  } catch (const sys::PathError&) {
    // The caller's read of the file reports why it cannot be looked at.
    return true;
  }
}

const configurationAccount* activeAccount(const std::optional<configurationData>& file) {
  if (!file) return nullptr;
  auto active = file->accounts.find(file->active);
  // An active name that matches no account, including an empty one, yields nullptr.
  return active == file->accounts.end() ? nullptr : &active->second;
}

std::string getConfiguredIsolationMode(const std::optional<configurationData>& file) {
  // No file gives "venv", but a file without the active account gives empty text, so callers can
  // tell the two apart.
  if (!file) return "venv";
  const configurationAccount* active = activeAccount(file);
  return active == nullptr ? "" : active->isolationMode;
}

std::string getConfiguredPythonCommand(const std::optional<configurationData>& file) {
  std::string folder;
  if (file) {
    auto account = file->accounts.find(defaultAccountName);
    if (account != file->accounts.end()) folder = account->second.pythonPath;
  }
  if (folder.empty()) return "python3";
  // Example: folder "/opt/py/" gives "/opt/py/python3", and "/opt/py/../bin" gives
  // "/opt/bin/python3".
  return (std::filesystem::path(folder) / "python3").lexically_normal().string();
}

}  // namespace ostrel::config
