#pragma once
// Reading environment variables through a function, so that callers can be handed a fake one.
#include <functional>
#include <optional>
#include <string>

namespace ostrel::sys {

// Looks up an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The lookup of this process's own environment.
EnvironmentLookup processEnvironment();

// The value of `name` through `getenv`, or "" when unset.
std::string valueOr(const EnvironmentLookup& getenv, const std::string& name,
                    const std::string& fallback = "");

// The folder for temporary files: `TMPDIR` when set and not empty, else "/tmp".
std::string tempDirectory(const EnvironmentLookup& getenv);

}  // namespace ostrel::sys
