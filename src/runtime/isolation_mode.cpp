#include "runtime/isolation_mode.hpp"

#include "error.hpp"

namespace ostrel::runtime {

IsolationMode parseIsolationMode(const std::string& text) {
  if (text == "venv") return IsolationMode::Venv;
  if (text == "docker") return IsolationMode::Docker;
  throw Error(kInvalidIsolationModeMessage);
}

}  // namespace ostrel::runtime
