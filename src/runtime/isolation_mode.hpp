#pragma once
// The two isolation modes an app runs in locally, as stored per account.
#include <string>

namespace ostrel::runtime {

enum class IsolationMode { Venv, Docker };

// The error text for a stored mode other than "venv" and "docker".
inline constexpr const char* kInvalidIsolationModeMessage =
    "invalid isolation mode selected, please use the command 'ostrel-cli configure' to correctly "
    "set the isolation mode";

// The mode stored as `text` ("venv" or "docker", exact); throws ostrel::Error with
// kInvalidIsolationModeMessage for anything else.
IsolationMode parseIsolationMode(const std::string& text);

}  // namespace ostrel::runtime
