/*
 * Probes an interpreter by running a one-line program with -c and capturing its output.
 * tryAskPython underlies the version getters, and reportVersion compares the probed version with
 * the config and prints the result. pythonVersionCheck may then ask whether to continue, while the
 * CI variant only prints.
 */
#include "runtime/python_check.hpp"

#include <fmt/format.h>

#include <ostream>

#include "error.hpp"

namespace ostrel::runtime {

namespace {

// Prints the probe failure or the mismatch warning; returns the mismatch message ("" when the
// check passes without asking).
std::string reportVersion(const ostrelConfig& config, const std::string& pythonCommand,
                          sys::ProcessRunner& runner, std::ostream& out) {
  const std::optional<std::string> probed = tryGetPythonVersion(pythonCommand, runner);
  if (!probed) {
    // A probe that fails does not stop the command: the check only warns.
    out << "could not determine python version\n";
    return "";
  }
  const std::string& local = *probed;
  // This is an exact text comparison: the probe output is not trimmed, so it matches only because
  // the program prints no line break.
  if (local == config.PythonVersion) return "";
  std::string message =
      fmt::format("you are developing with Python {}, while the published app runs on Python {}.",
                  local, config.PythonVersion);
  out << fmt::format(
      "WARNING: {} The Python version of the published app can be specified by setting "
      "'python_version' in the ostrel.config.toml file\n",
      message);
  return message;
}

}  // namespace

std::optional<std::string> tryAskPython(const std::string& pythonCommand, const char* program,
                                        sys::ProcessRunner& runner) {
  sys::ProcessSpec spec;
  spec.program = pythonCommand;
  spec.args = {"-c", program};
  spec.stdinMode = sys::Stream::Discard;
  spec.stdoutMode = sys::Stream::Capture;
  spec.stderrMode = sys::Stream::Discard;
  spec.leftOver = sys::LeftOverProcesses::Kill;  // nothing a probe starts outlives it
  sys::ProcessResult result = runner.run(spec);
  // The output of a failed run is dropped, never returned as a version.
  if (!result.ok()) return std::nullopt;
  return result.output;
}

std::optional<std::string> tryGetPythonVersion(const std::string& pythonCommand,
                                               sys::ProcessRunner& runner) {
  return tryAskPython(pythonCommand, kPythonVersionProgram, runner);
}

std::string getPythonVersion(const std::string& pythonCommand, sys::ProcessRunner& runner) {
  std::optional<std::string> version = tryGetPythonVersion(pythonCommand, runner);
  if (!version) throw Error("could not determine python version");
  return *version;
}

void pythonVersionCheck(const ostrelConfig& config, Confirm confirm, const PythonCheckIO& io) {
  // Both pointers in io are dereferenced here, so runner and out must be set.
  std::string mismatch = reportVersion(config, io.pythonCommand, *io.runner, *io.out);
  // An empty message covers both a match and a failed probe, so neither ever reaches the question.
  if (mismatch.empty() || confirm == Confirm::No) return;
  // A throwing askContinue propagates its own error instead of the mismatch message.
  if (!io.askContinue()) throw Error(mismatch);
}

void pythonVersionCheckCI(const ostrelConfig& config, sys::ProcessRunner& runner,
                          std::ostream& out) {
  // The mismatch message is discarded, so a CI run never fails on the version.
  reportVersion(config, "python3", runner, out);
}

}  // namespace ostrel::runtime
