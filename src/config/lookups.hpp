#pragma once
// The two settings other parts look up in the user configuration file.
#include <string>

namespace ostrel::config {

// The isolation mode of the active account, as stored ("venv", "docker", or empty text when
// the active account does not exist); "venv" when there is no configuration file under `home`.
// Throws ostrel::Error when the home folder is unknown or the file cannot be read.
std::string getConfiguredIsolationMode(const std::string& home);

// The Python command: the `default` account's Python folder joined with "python3" (always the
// default account, not the active one), or "python3" alone when there is no such account or
// no configuration file. Throws ostrel::Error like getConfiguredIsolationMode.
std::string getConfiguredPythonCommand(const std::string& home);

// True unless looking at `path` answers that it does not exist (other failures count as
// existing, so that the caller's read reports them).
bool fileMayExist(const std::string& path);

}  // namespace ostrel::config
