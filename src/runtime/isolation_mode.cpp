/*
 * Converts between the stored mode text and IsolationMode; only the exact lower-case names parse,
 * and the throwing parse reuses the optional one.
 */
#include "runtime/isolation_mode.hpp"

#include "error.hpp"

namespace ostrel::runtime {

std::optional<IsolationMode> tryParseIsolationMode(const std::string& text) {
  if (text == "venv") return IsolationMode::Venv;
  if (text == "docker") return IsolationMode::Docker;
  return std::nullopt;
}

IsolationMode parseIsolationMode(const std::string& text) {
  if (auto mode = tryParseIsolationMode(text)) return *mode;
  throw Error(kInvalidIsolationModeMessage);
}

const char* isolationModeName(IsolationMode mode) {
  // Any value other than Docker is named "venv".
  return mode == IsolationMode::Docker ? "docker" : "venv";
}

}  // namespace ostrel::runtime
