#pragma once
// The home layout: where the program keeps its files for the current user. Every routine
// throws ostrel::Error "$HOME is not defined" when the home folder is unknown (HOME empty or
// unset).
#include <string>

namespace ostrel::config {

// The user's home folder (the HOME variable).
std::string homePath();
// home/.ostrel, the program's folder.
std::string ostrelPath();
// home/.ostrel/configuration, the user configuration file.
std::string configurationFilePath();
// home/.ostrel/credentials, the legacy credentials file (read and removed by the migration).
std::string credentialsFilePath();
// home/.ostrel/ostrel-installs, root of the per-app install folders.
std::string installsPath();
// The install folder of the app called `appName` (the base name of its folder):
// home/.ostrel/ostrel-installs/<appName>-specific.
std::string appInstallPath(const std::string& appName);
// The marker file of a completed install of `appName`: <app install folder>/.installsuccess.
std::string installSuccessPath(const std::string& appName);
// The folder of `appName`'s Python packages in docker mode: <app install folder>/pip-cache.
std::string pipCachePath(const std::string& appName);
// The folder of `appName`'s reload signal file: <app install folder>/signals.
std::string signalsPath(const std::string& appName);

// Creates `path` and any missing parents with mode 0744 (an existing folder is fine); throws
// Error "unable to create folder '<path>'" on failure.
void createOstrelDir(const std::string& path);

}  // namespace ostrel::config
