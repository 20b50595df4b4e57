#pragma once
// The user configuration file: any number of named accounts and the name of the active one.
// It is read afresh by every routine that needs it and rewritten whole.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sys/file_lock.hpp"

namespace ostrel::config {

// One account of the configuration file (TOML keys in comments).
struct configurationAccount {
  std::string isolationMode;  // isolation_mode: "venv" or "docker"
  std::string pythonPath;     // python_path: folder holding python3; empty in docker mode
  std::string ostrelEnv;      // ostrel_env: environment host, no scheme or path
  std::string ostrelDev;      // ostrel_dev: e-mail address of the development account
  std::string ostrelToken;    // ostrel_token: personal token

  bool operator==(const configurationAccount&) const = default;
};

// The whole configuration file.
struct configurationData {
  int64_t version = 1;  // version: layout version, written as read (1 for new files)
  std::string active;   // active: name of the active account; may be empty or name no account
  std::map<std::string, configurationAccount> accounts;  // accounts, by name (byte order)

  bool operator==(const configurationData&) const = default;
};

// Name of the special account that configure uses by default and whose Python folder every
// Python command uses.
inline constexpr const char* defaultAccountName = "default";

// Reads the configuration file at `path`. Throws ostrel::Error when the file cannot be opened
// ("open <path>: no such file or directory"), is not valid TOML (with line and column), or
// holds a value of the wrong type. Unknown keys are ignored; no `accounts` table means none.
configurationData readConfigurationFile(const std::string& path);

// Writes `data` as TOML to `path`, creating the parent folder (0744) if needed. The file is
// replaced atomically with mode 0600, so a failed write leaves the old file whole. Callers that
// wrote what they read hold a ConfigurationLock from before the read.
void createTOMLFile(const configurationData& data, const std::string& path);

// Exclusive use of the configuration file at `path` for one read-modify-write, held from before
// the read until after createTOMLFile's rename, so that commands run at the same time take turns
// instead of writing over each other's changes (an exclusive flock on configurationLockPath,
// created with mode 0600). Taking it removes the temporary files of writes that were killed
// before their rename. A lock file this process may not open is replaced where the folder
// allows it, and ends the run where it does not (sys::FileLock). Only where no lock file can
// be made (no folder: nothing to protect; a folder or file system we may not write to: no write
// can succeed) no lock is taken, and the read or write that follows reports the problem as it
// always did.
class ConfigurationLock {
 public:
  // Takes the lock; `onBusy` (when set) is called once if another process holds it, before
  // waiting for it. Throws Error naming the lock file when it is there but can neither be
  // opened nor replaced, and sys::PathError when it cannot be locked.
  explicit ConfigurationLock(const std::string& path, const std::function<void()>& onBusy = {});

 private:
  std::optional<sys::FileLock> lock_;
};

}  // namespace ostrel::config
