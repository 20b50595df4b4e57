#pragma once
// The home layout: where the program keeps its files for the current user. Every routine
// takes the user's home folder `home` (see homePath).
#include <string>

#include "sys/environment.hpp"

namespace ostrel::config {

// The user's home folder: the HOME variable read through `getenv`; throws ostrel::Error
// "$HOME is not defined" when it is empty or unset.
std::string homePath(const sys::EnvironmentLookup& getenv);
// home/.ostrel, the program's folder.
std::string ostrelPath(const std::string& home);
// home/.ostrel/configuration, the user configuration file.
std::string configurationFilePath(const std::string& home);
// <configurationPath>.lock (home/.ostrel/configuration.lock): the lock file on which the writers
// of the configuration file `configurationPath` take turns.
std::string configurationLockPath(const std::string& configurationPath);
// home/.ostrel/credentials, the legacy credentials file (read and removed by the migration).
std::string credentialsFilePath(const std::string& home);
// home/.ostrel/ostrel-installs, root of the per-app install folders.
std::string installsPath(const std::string& home);
// The install folder of the app called `appName` (the base name of its folder):
// home/.ostrel/ostrel-installs/<appName>-specific.
std::string appInstallPath(const std::string& home, const std::string& appName);
// The marker file of a completed install of `appName`: <app install folder>/.installsuccess.
std::string installSuccessPath(const std::string& home, const std::string& appName);
// The folder of `appName`'s Python packages in docker mode: <app install folder>/pip-cache.
std::string pipCachePath(const std::string& home, const std::string& appName);
// The folder of `appName`'s reload signal file: <app install folder>/signals.
std::string signalsPath(const std::string& home, const std::string& appName);

// Creates `path` and any missing parents with mode 0744 (an existing folder is fine); throws
// Error "unable to create folder '<path>'" on failure.
void createOstrelDir(const std::string& path);

}  // namespace ostrel::config
