#pragma once
// The user configuration file: any number of named accounts and the name of the active one.
// It is read afresh by every routine that needs it and rewritten whole.
#include <cstdint>
#include <map>
#include <string>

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
// replaced atomically with mode 0600, so a failed write leaves the old file whole.
void createTOMLFile(const configurationData& data, const std::string& path);

}  // namespace ostrel::config
