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

}  // namespace ostrel::runtime
