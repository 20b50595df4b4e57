#pragma once
// What the rest of the program reads of the user configuration file: one reading per run, and
// the two settings looked up in it.
#include <exception>
#include <optional>
#include <string>

#include "config/store.hpp"

namespace ostrel::config {

// The configuration file as one run sees it: read at the first question and kept, so that the
// credentials, the isolation mode and the Python command of a run come from one reading of the
// file. Commands that change the file (configure, the account commands, the migration) read
// and write it themselves under a ConfigurationLock; make the snapshot after them. Used by one
// thread.
class ConfigurationSnapshot {
 public:
  ConfigurationSnapshot() = default;  // no file to read: every question is a logic error
  explicit ConfigurationSnapshot(std::string path) : path_(std::move(path)) {}

  // The file's contents, or std::nullopt when there is no file (looking first, as
  // fileMayExist). Throws the read error of readConfigurationFile, on every call.
  const std::optional<configurationData>& data() const;

 private:
  std::string path_;
  mutable bool read_ = false;
  mutable std::optional<configurationData> data_;
  mutable std::exception_ptr error_;
};

// The active account of `file`, or nullptr when there is no file or `active` names no account.
const configurationAccount* activeAccount(const std::optional<configurationData>& file);

// The isolation mode of the active account, as stored ("venv", "docker", or empty text when
// the active account does not exist); "venv" when there is no configuration file.
std::string getConfiguredIsolationMode(const std::optional<configurationData>& file);

// The Python command: the `default` account's Python folder joined with "python3" (always the
// default account, not the active one), or "python3" alone when there is no such account or
// no configuration file.
std::string getConfiguredPythonCommand(const std::optional<configurationData>& file);

// True unless looking at `path` answers that it does not exist (other failures count as
// existing, so that the caller's read reports them).
bool fileMayExist(const std::string& path);

}  // namespace ostrel::config
