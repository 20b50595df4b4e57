#include "runtime/test_args.hpp"

#include <algorithm>
#include <system_error>

#include "runtime/venv.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Whether the dotted `testPath` names a folder below `appDir`; examination failures say no.
bool namesFolder(const fs::path& appDir, const std::string& testPath) {
  std::string slashed = testPath;
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  std::error_code error;
  // Joined as text: a leading slash in the test path stays below the app folder.
  return fs::is_directory(fs::path(appDir.string() + "/" + slashed), error);
}

std::vector<std::string> unittestWords(std::string python, bool discover,
                                       const std::string& testPath) {
  if (discover) return {std::move(python), "-m", "unittest", "discover", "-s", testPath};
  return {std::move(python), "-m", "unittest", testPath};
}

}  // namespace

std::vector<std::string> getTestArgsVenv(const fs::path& appDir, const std::string& testPath) {
  return unittestWords(virtualEnvironmentPython(appDir.string()), namesFolder(appDir, testPath),
                       testPath);
}

std::vector<std::string> getTestArgsDocker(const fs::path& appDir, const std::string& testPath) {
  return unittestWords("python", namesFolder(appDir, testPath), testPath);
}

}  // namespace ostrel::runtime
