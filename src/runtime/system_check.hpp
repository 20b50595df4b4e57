#pragma once
// The rules of the system check: which probes run for each isolation mode, what their result lines
// and possible causes say, how the Python interpreter is judged, and the final conclusion.
// runSystemCheck runs them as child processes.
#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "runtime/isolation_mode.hpp"
#include "sys/environment.hpp"
#include "sys/process.hpp"

namespace ostrel::runtime {

// Whether the curl probe fails on an HTTP error status (curl's --fail) or accepts any answer.
enum class HttpErrors { Fail, Accept };

// Whether a probe shares its output with ours (and announces its command line) or runs silently.
enum class Verbosity { Silent, Verbose };

// A program followed by its arguments.
using CommandLine = std::vector<std::string>;

// The three addresses the connectivity probes ask.
struct ProbeAddresses {
  std::string connectivity;     // plain-HTTP site that answers without redirecting
  std::string packageFileHost;  // file host of the public Python package index
  std::string platformWeb;      // an address on the platform's own domain
};

// The addresses compiled into this build.
ProbeAddresses builtInProbeAddresses();

// The container image and mount point the docker probes use.
inline constexpr const char* checkImage = "python:3.7-buster";
inline constexpr const char* checkMountPoint = "/usr/src/user";

// One probe with its result line's label and the possible causes shown when it fails.
struct Check {
  std::string label;
  std::vector<std::string> causes;
  CommandLine command;
  std::string probeAddress;  // the host's curl probes: the address the ping fallback asks
};

// The host's curl probe of `address`, limited to 5 seconds.
CommandLine curlProbe(const std::string& address, HttpErrors httpErrors);

// The ping that replaces the curl probe when curl is missing: one packet to the host of `address`.
CommandLine pingProbe(const std::string& address);

// The host name of a URL ("http://probe.example.com:80/x" -> "probe.example.com").
std::string hostOf(const std::string& url);

// The check both modes run first: internet access of the host.
Check internetCheck(const ProbeAddresses& addresses);

// The venv mode's curl checks after the internet check (the Python check follows them).
std::vector<Check> venvConnectivityChecks(const ProbeAddresses& addresses);

// Label of the venv mode's Python check.
inline constexpr const char* pythonCheckLabel = "Python is installed correctly";

// The docker mode's checks after the internet check, in order; `volume` is the mount of the
// user-directory check (see dockerVolume).
std::vector<Check> dockerChecks(const ProbeAddresses& addresses, const std::string& volume);

// The silent probe that tells whether the check image is present locally.
CommandLine imageInspection();

// The mount of the user-directory check: Docker Toolbox's share of C:\Users when `toolbox`
// holds, else the user's `home`.
std::string dockerVolume(bool toolbox, const std::string& home);

// The warning lines printed when the configured isolation mode differs from the mode being
// checked; empty when they agree or no valid mode is configured (std::nullopt).
std::string isolationModeWarnings(std::optional<IsolationMode> configured, IsolationMode checked);

// How long one probe may run before it is stopped and counted as failed (a stuck docker daemon
// never answers `docker version`).
inline constexpr std::chrono::seconds probeTimeLimit{20};

// The result of one check: "V <label>" or "X <label>" with its possible causes. A non-empty
// `problem` (e.g. "timed out after 20 s") is added to the X line in parentheses.
std::string checkResultText(const std::string& label, const std::vector<std::string>& causes,
                            bool passed, const std::string& problem = "");

// Why the docker probes after one that hit the time limit are not run: a daemon that did not
// answer one probe in time would let each of the others wait out the limit too.
inline constexpr const char* dockerDoesNotAnswer = "docker does not answer";

// The result of a check whose probe was not run: "X <label> (not run: <reason>)", without
// causes (nothing was found out about them).
std::string notRunText(const std::string& label, const std::string& reason);

// The closing lines: the conclusion heading and the verdict for `mode`.
std::string conclusionText(IsolationMode mode, bool allPassed);

// The verdict of the Python check.
struct PythonVerdict {
  bool passed = false;
  std::vector<std::string> causes;
};

// Judges the interpreter's version answer ("3.9"); nullopt when the probe itself failed. Gives a
// failing verdict, or nullopt when the version is acceptable and the architecture decides.
std::optional<PythonVerdict> judgePythonVersion(const std::optional<std::string>& version);

// Judges the interpreter's architecture answer ("64bit"); nullopt when the probe failed.
PythonVerdict judgePythonArchitecture(const std::optional<std::string>& architecture);

// The one-liner that asks an interpreter for its architecture.
inline constexpr const char* pythonArchitectureScript =
    "import platform; arch, _ = platform.architecture(); print(f'{arch}', end='')";

// Asks `pythonCommand` for its architecture and returns the answer unchanged ("64bit"), or
// nullopt when the run fails.
std::optional<std::string> tryGetPythonArchitecture(const std::string& pythonCommand,
                                                    sys::ProcessRunner& runner);

// The mount of the user-directory check for this machine, with the environment read through
// `getenv`: Docker Toolbox's share when DOCKER_TOOLBOX_INSTALL_PATH is set (even empty), else
// HOME. Throws Error "cannot determine home directory" when HOME is needed and unset or empty.
std::string userDirectoryVolume(const sys::EnvironmentLookup& getenv);

// What one run of the system check looks at.
struct SystemCheckOptions {
  IsolationMode mode = IsolationMode::Venv;  // the mode the machine is checked for
  Verbosity verbosity = Verbosity::Silent;
  std::optional<IsolationMode> configuredMode;  // the active account's, when it is valid
  std::string pythonCommand;                    // the configured Python command (venv mode)
  std::string volume;  // the user-directory mount (docker mode), see userDirectoryVolume
  ProbeAddresses addresses;
  std::chrono::milliseconds timeLimit = probeTimeLimit;
};

// Runs every check of `options.mode` in order, whatever failed before, printing the warnings,
// one result per check and the conclusion to `out`; probes run through `runner`, each limited to
// `options.timeLimit` (a probe that exceeds it is stopped and its check fails naming the
// limit), except the docker image download, which runs until it ends. Once a docker probe has
// hit the limit, the remaining docker checks fail as not run (dockerDoesNotAnswer). Returns
// whether every check passed. A failed probe is a result, never an error.
bool runSystemCheck(const SystemCheckOptions& options, sys::ProcessRunner& runner,
                    std::ostream& out);

}  // namespace ostrel::runtime
