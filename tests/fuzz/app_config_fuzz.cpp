// The app folder's settings file ostrel.config.toml and the SDK pin of requirements.txt, both
// read from the same input bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "runtime/app_config.hpp"

using ostrel::fuzz::check;
namespace runtime = ostrel::runtime;

namespace {

// Only a refusal by ostrel::Error counts as a rejected file; any other exception leaves the
// harness and ends the run as a crash, and an accepted file must name a Python version from the
// supported list.
void checkSettings(const std::string& path) {
  runtime::ostrelConfig settings;
  try {
    settings = runtime::readOstrelConfigFile(path);
  } catch (const ostrel::Error&) {
    return;
  }
  const auto& supported = runtime::supportedPythonVersions();
  check(std::find(supported.begin(), supported.end(), settings.PythonVersion) != supported.end(),
        "the Python version read is a supported one", settings.PythonVersion);
}

// A pin such as "1.2.3" read from "ostrel==1.2.3\n" passes both checks: it holds no newline or
// "==", and "==1.2.3" appears in an input that names ostrel==.
void checkSDKPin(const std::string& path, const std::string& bytes) {
  std::string pin;
  try {
    pin = runtime::getSDKVersion(path);
  } catch (const ostrel::Error&) {
    return;
  }
  check(pin.find('\n') == std::string::npos && pin.find("==") == std::string::npos,
        "the pin is one piece of one line", pin);
  check(bytes.find("ostrel==") != std::string::npos && bytes.find("==" + pin) != std::string::npos,
        "the pin follows \"==\" in a file that names ostrel==", pin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = ostrel::fuzz::text(data, size);
  ostrel::fuzz::ScratchFolder folder;
  const std::string settingsPath = folder.path() + "/" + runtime::kOstrelConfigFileName;
  const std::string requirementsPath = folder.path() + "/requirements.txt";
  // The same bytes go to both files so one input exercises both readers; the scratch folder and
  // both files are removed when the call returns.
  ostrel::fuzz::writeFile(settingsPath, bytes);
  ostrel::fuzz::writeFile(requirementsPath, bytes);
  checkSettings(settingsPath);
  checkSDKPin(requirementsPath, bytes);
  return 0;
}
