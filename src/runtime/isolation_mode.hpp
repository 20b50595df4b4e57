#pragma once
// The two isolation modes an app runs in locally. Accounts store the mode as text; it becomes
// this type where it is read, and only its name goes back into text.
#include <optional>
#include <string>

namespace ostrel::runtime {

enum class IsolationMode { Venv, Docker };

// The error text for a stored mode other than "venv" and "docker".
inline constexpr const char* kInvalidIsolationModeMessage =
    "invalid isolation mode selected, please use the command 'ostrel-cli configure' to correctly "
    "set the isolation mode";

// The mode stored as `text` ("venv" or "docker", exact), or std::nullopt for anything else
// (an empty mode among them).
std::optional<IsolationMode> tryParseIsolationMode(const std::string& text);

// Like tryParseIsolationMode, but throws ostrel::Error with kInvalidIsolationModeMessage for
// anything but the two names.
IsolationMode parseIsolationMode(const std::string& text);

// The stored name of `mode`: "venv" or "docker".
const char* isolationModeName(IsolationMode mode);

}  // namespace ostrel::runtime
