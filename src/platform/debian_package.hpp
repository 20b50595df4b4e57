#pragma once
// Whether a file was installed by a Debian package: dpkg keeps, for each installed package, the
// list of its paths in <info folder>/<package>[:<arch>].list.
#include <optional>
#include <string>

namespace ostrel::platform {

// The folder in which dpkg keeps the file lists of the installed packages.
inline constexpr const char* kDpkgInfoFolder = "/var/lib/dpkg/info";

// The name (without architecture) of the package whose file list in `dpkgInfoFolder` names the
// file `path`. Listed paths are compared as files, not texts, so one that reaches the same file
// through symbolic links (/bin -> usr/bin, a linked install folder) counts. nullopt when no list
// names it, when `path` does not exist, or when there is no such folder (no dpkg here).
std::optional<std::string> owningDebianPackage(const std::string& path,
                                               const std::string& dpkgInfoFolder);

// The package that installed the running executable, looked up in `dpkgInfoFolder`; nullopt
// when none did or the executable's path is unknown.
std::optional<std::string> packageOfRunningExecutable(const std::string& dpkgInfoFolder);

}  // namespace ostrel::platform
