#include "runtime/system_check.hpp"

#include <charconv>

#include "build_config.hpp"

namespace ostrel::runtime {

namespace {

const char* modeName(CheckMode mode) { return mode == CheckMode::Docker ? "docker" : "venv"; }

// A decimal integer with an optional sign, as the version answer's minor part is read.
std::optional<long long> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CommandLine dockerRun(std::initializer_list<std::string> tail) {
  CommandLine line{"docker", "run"};
  line.insert(line.end(), tail);
  return line;
}

}  // namespace

ProbeAddresses builtInProbeAddresses() {
  return {build::probeURL, build::packageFileHost, build::webURL};
}

CommandLine curlProbe(const std::string& address, HttpErrors httpErrors) {
  if (httpErrors == HttpErrors::Fail) {
    return {"curl", "-v", "-I", "--fail", address, "--max-time", "5"};
  }
  return {"curl", "-v", "-I", address, "--max-time", "5"};
}

CommandLine pingProbe(const std::string& address) { return {"ping", hostOf(address), "-c", "1"}; }

std::string hostOf(const std::string& url) {
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

Check internetCheck(const ProbeAddresses& addresses) {
  return {"Operating system internet access",
          {"No internet connection"},
          curlProbe(addresses.connectivity, HttpErrors::Fail)};
}

std::vector<Check> venvConnectivityChecks(const ProbeAddresses& addresses) {
  return {
      {"Operating system access to PyPi",
       {"PyPI certificate it not whitelisted"},
       curlProbe(addresses.packageFileHost, HttpErrors::Fail)},
      {"Operating system access to OSTREL domains",
       {"OSTREL certificate is not whitelisted"},
       curlProbe(addresses.platformWeb, HttpErrors::Accept)},
  };
}

std::vector<Check> dockerChecks(const ProbeAddresses& addresses, const std::string& volume) {
  const std::string image = checkImage;
  return {
      {"Docker runs", {"Docker is not started"}, {"docker", "version"}},
      {"Docker using correct container",
       {"Docker is running windows containers instead of linux containers"},
       dockerRun({image})},
      {"Docker access to user directory",
       {"C drive is not shared", "Credentials are changed"},
       dockerRun({"-v", volume, image, "ls", checkMountPoint})},
      {"Docker internet access",
       {"Container has no internet access"},
       dockerRun({image, "curl", "-v", "-I", addresses.connectivity, "--max-time", "5"})},
      {"Docker access to PyPI",
       {"PyPI certificate it not whitelisted"},
       dockerRun({image, "curl", "-v", "-I", "--fail", addresses.packageFileHost, "--max-time", "5"})},
      {"Docker access to OSTREL domains",
       {"OSTREL certificate is not whitelisted"},
       dockerRun({image, "curl", "-v", "-I", addresses.platformWeb, "--max-time", "5"})},
  };
}

CommandLine imageInspection() { return {"docker", "image", "inspect", checkImage}; }

std::string dockerVolume(bool toolbox, const std::string& home) {
  if (toolbox) return std::string("//c/Users/:") + checkMountPoint;
  return home + ":" + checkMountPoint;
}

std::string isolationModeWarnings(const std::string& configuredMode, CheckMode mode) {
  const bool mismatch = (mode == CheckMode::Venv && configuredMode == "docker") ||
                        (mode == CheckMode::Docker && configuredMode == "venv");
  if (!mismatch) return "";
  const char* withOrWithout = mode == CheckMode::Venv ? "with" : "without";
  return "WARNING: The CLI is configured to use '" + configuredMode + "' as isolation mode.\n" +
         "WARNING: Use 'check-system' " + withOrWithout + " '--docker' flag to perform '" +
         configuredMode + "' related checks.\n\n";
}

std::string checkResultText(const std::string& label, const std::vector<std::string>& causes,
                            bool passed) {
  if (passed) return "V " + label + "\n";
  std::string text = "X " + label + "\n";
  if (causes.empty()) return text;
  text += "\nPossible causes:\n";
  for (const auto& cause : causes) text += "- " + cause + "\n";
  return text + "\n";
}

std::string conclusionText(CheckMode mode, bool allPassed) {
  return std::string("\nThe system check has been completed with the following conclusion:\n") +
         (allPassed ? "\nV Your system is ready" : "\nX Your system is NOT ready") +
         " to use OSTREL with isolation mode '" + modeName(mode) + "'\n";
}

std::optional<PythonVerdict> judgePythonVersion(const std::optional<std::string>& version) {
  if (!version) {
    return PythonVerdict{false,
                         {"Python is not installed",
                          "The Python installation directory is not added in the configuration "
                          "file, please run the 'configure' command"}};
  }
  const PythonVerdict unsupported{
      false,
      {"The installed Python version is not supported (versions 3.7 - 3.10 are currently "
       "supported)"}};
  const auto dot = version->find('.');
  // An answer without a minor part is no version we can support.
  if (dot == std::string::npos) return unsupported;
  const std::string_view major = std::string_view(*version).substr(0, dot);
  std::string_view minorText = std::string_view(*version).substr(dot + 1);
  minorText = minorText.substr(0, minorText.find('.'));
  const auto minor = parseDecimal(minorText);
  if (!minor) return std::nullopt;  // not a number: the version test does not apply
  if (major != "3" || *minor < 7 || *minor > 10) return unsupported;
  return std::nullopt;
}

PythonVerdict judgePythonArchitecture(const std::optional<std::string>& architecture) {
  if (!architecture) return {false, {}};
  if (*architecture == "64bit") return {true, {}};
  return {false,
          {"The installed Python version should be 64-bit, please install a 64-bit version of "
           "Python"}};
}

}  // namespace ostrel::runtime
