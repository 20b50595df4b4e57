/*
 * Formats the supported version list and tests versions against it, comparing versions as
 * "major.minor" text.
 */
#include "runtime/python_versions.hpp"

#include "runtime/app_config.hpp"

namespace ostrel::runtime {

std::string supportedPythonVersionsText() {
  std::string text;
  for (const auto& version : supportedPythonVersions()) {
    text += (text.empty() ? "'" : ", '") + version + "'";
  }
  return text;
}

bool isSupportedPythonVersion(long long major, long long minor) {
  // Versions are compared as text: (3, 10) builds "3.10", and (3, 1) builds "3.1", which an entry
  // "3.10" does not match.
  const std::string version = std::to_string(major) + "." + std::to_string(minor);
  for (const auto& supported : supportedPythonVersions()) {
    if (supported == version) return true;
  }
  return false;
}

}  // namespace ostrel::runtime
