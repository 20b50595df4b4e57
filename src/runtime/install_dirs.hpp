#pragma once
// Per-app install folders under ~/.ostrel/ostrel-installs (marker, signals, docker packages),
// the migration from the older layout next to the app folder, and the paths inside an app's
// virtual environment.
#include <iosfwd>
#include <string>

#include "sys/process.hpp"

namespace ostrel::runtime {

// NAME of an app: the last element of its (absolute, clean) folder path.
std::string appNameOf(const std::string& appDir);

// Creates `path` with its missing parents (bits 0744; an existing folder is fine), always
// printing "Creating app specific install dir <last element>" to `out`. Returns `path`; throws
// ostrel::Error "cannot create ostrel-installs directory" on failure.
std::string createInstallDir(const std::string& path, std::ostream& out);

// Removes everything inside the folder `path` and keeps the folder; a folder that cannot be
// opened (e.g. missing) is left alone. Throws "cannot read directory names" or
// "cannot remove directory" (leaving the entries not yet removed).
void clearInstallDir(const std::string& path);

// Succeeds when the install marker of `appName` under the home folder `home` exists. Otherwise
// prints the not-found line to `out`, migrates the old install folder next to `appDir`
// (copyInstallPath) and looks again; throws "app is not (properly) installed" when the marker
// is still missing, or the examination error as is.
void verifyInstallPath(const std::string& home, const std::string& appName,
                       const std::string& appDir, std::ostream& out);

// Copies the old install folder <parent of appDir>/ostrel-installs/<NAME>-specific, when there
// is one and the current install folder of NAME under `home` does not exist at all, into that
// folder; prints what it does to `out` and never fails (a failure is printed as "Unable to copy
// installation directory: <error>").
void copyInstallPath(const std::string& home, const std::string& appDir, std::ostream& out);

// appDir/venv/bin, the folder of the virtual environment's programs.
std::string virtualEnvironmentBinaryPath(const std::string& appDir);

// appDir/venv/lib/python<major.minor>/site-packages, with the version asked from
// `pythonCommand` (the configured Python command); throws "could not determine python version".
std::string virtualEnvironmentSitePackagesPath(const std::string& appDir,
                                               const std::string& pythonCommand,
                                               sys::ProcessRunner& runner);

}  // namespace ostrel::runtime
