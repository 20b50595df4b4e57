#pragma once
// The Python probe and the two checks that compare the local interpreter's version with the
// version of the published app (ostrel.config.toml) before an app is installed, started or
// published.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "runtime/app_config.hpp"
#include "sys/process.hpp"
#include "ui/prompt.hpp"

namespace ostrel::runtime {

// The one-liner that makes an interpreter print its major.minor version without a line break.
inline constexpr const char* kPythonVersionProgram =
    "import sys; major, minor, _, _, _ = sys.version_info; print(f'{major}.{minor}', end='')";

// Runs `pythonCommand -c program` with standard input and errors discarded; its captured output,
// or nullopt when it cannot be started or exits non-zero.
std::optional<std::string> tryAskPython(const std::string& pythonCommand, const char* program,
                                        sys::ProcessRunner& runner);

// Asks `pythonCommand` (program name or path) for its version and returns the captured output
// unchanged (e.g. "3.10"). Throws ostrel::Error "could not determine python version" when the
// interpreter cannot be started or exits non-zero.
std::string getPythonVersion(const std::string& pythonCommand, sys::ProcessRunner& runner);

// Like getPythonVersion, but nullopt instead of the error.
std::optional<std::string> tryGetPythonVersion(const std::string& pythonCommand,
                                               sys::ProcessRunner& runner);

// Whether a version mismatch asks the developer to continue.
enum class Confirm { No, Yes };

// What pythonVersionCheck needs from the outside world: the configured Python command, the
// runner that probes it, the output stream and the question.
struct PythonCheckIO {
  std::string pythonCommand;
  sys::ProcessRunner* runner = nullptr;  // must be set
  std::ostream* out = nullptr;           // must be set
  // Returns the answer to "Do you want to continue anyway?" (default no); throws when the
  // question cannot be asked.
  std::function<bool()> askContinue;
};

// Compares the interpreter's version with `config.PythonVersion`. A failed probe prints its
// error and passes; a mismatch prints the WARNING line and, with Confirm::Yes, asks whether to
// continue: "no" throws ostrel::Error with the mismatch message, a failed question throws its
// error.
void pythonVersionCheck(const ostrelConfig& config, Confirm confirm, const PythonCheckIO& io);

// The continuous-integration variant: probes "python3" from PATH through `runner`, prints to
// `out` like pythonVersionCheck and never asks.
void pythonVersionCheckCI(const ostrelConfig& config, sys::ProcessRunner& runner,
                          std::ostream& out);

}  // namespace ostrel::runtime
