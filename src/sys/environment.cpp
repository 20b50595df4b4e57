/*
 * Provides environment lookups as functions: processEnvironment reads the real environment, and
 * valueOr and tempDirectory read through whichever lookup they are handed.
 */
#include "sys/environment.hpp"

#include <cstdlib>

namespace ostrel::sys {

EnvironmentLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string valueOr(const EnvironmentLookup& getenv, const std::string& name,
                    const std::string& fallback) {
  return getenv(name).value_or(fallback);
}

std::string tempDirectory(const EnvironmentLookup& getenv) {
  // Because valueOr turns an unset variable into "", an empty TMPDIR also falls back to "/tmp".
  std::string dir = valueOr(getenv, "TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace ostrel::sys
