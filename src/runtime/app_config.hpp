#pragma once
// The project files of an app folder that the client reads: the settings file
// ostrel.config.toml (Python version of the published app) and the SDK pin in requirements.txt;
// plus the three-way existence test many commands share.
#include <string>
#include <vector>

namespace ostrel::runtime {

// Name of the app settings file inside an app folder.
inline constexpr const char* kOstrelConfigFileName = "ostrel.config.toml";
// Python version used when the settings file or its python_version is missing or empty.
inline constexpr const char* kDefaultPythonVersion = "3.7";

// The app settings record (keys welcome_text and python_version; other keys are ignored).
struct ostrelConfig {
  std::string WelcomeText;
  std::string PythonVersion = kDefaultPythonVersion;
};

// The Python versions a published app may run on, compared as exact text.
const std::vector<std::string>& supportedPythonVersions();

// Reads the settings file at `path` (app folder joined with ostrel.config.toml). A missing file,
// or an empty or absent python_version, gives the default record. Throws ostrel::Error when the
// file cannot be read or decoded, a key holds a non-string value, or python_version is not one
// of the supported versions ("Configured Python version should be one of: ...").
ostrelConfig readOstrelConfigFile(const std::string& path);

// Reads the SDK pin from the requirements file at `path`: the text after the first "==" (up to
// the next "==" or the line end, untrimmed) of the first line containing "ostrel==". Throws
// ostrel::Error "no requirements.txt file", "cannot open requirements.txt" or
// "no ostrel version found in requirements. Use `# ostrel==x.x.x`".
std::string getSDKVersion(const std::string& path);

// Outcome of `exists`: a failed examination other than absence counts as existing and carries
// its error text (e.g. "stat /a/b: permission denied").
struct ExistsResult {
  bool exists = false;
  std::string error;  // empty: no error
};

// Examines `path` like sys::pathExists: (true, "") when it can be examined, (false, "") when
// it does not exist, (true, error) when the examination fails for another reason.
ExistsResult exists(const std::string& path);

// Like `exists`, but throws the examination error (a sys::PathError) instead of returning it.
bool existsOrThrow(const std::string& path);

}  // namespace ostrel::runtime
