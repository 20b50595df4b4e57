#pragma once
// The app folder a runtime command works on: the --app-dir flag, or the deprecated positional
// app name that still works with a warning.
#include <iosfwd>
#include <string>
#include <vector>

namespace ostrel::runtime {

// The warning printed when `name` was given as a positional argument instead of --app-dir.
std::string deprecatedAppNameWarning(const std::string& name);

// `args[0]` when given (printing deprecatedAppNameWarning to `out`), else `appDirFlag`; the
// result is not yet made absolute.
std::string appDirArgument(const std::string& appDirFlag, const std::vector<std::string>& args,
                           std::ostream& out);

// Whether `path` names an existing folder (following symbolic links), the only thing run takes
// for its deprecated positional app folder; a file there (a script, `venv/bin/python`) or a path
// that cannot be examined is the first word of the command.
bool namesAppFolder(const std::string& path);

}  // namespace ostrel::runtime
