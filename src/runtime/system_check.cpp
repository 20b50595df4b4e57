/*
 * Builds the command lines, texts and verdicts of the system check and runs them through a Prober.
 * runSystemCheck makes one Prober, which wraps the caller's runner in a TimeLimitedRunner so each
 * probe gets the time limit and any process a probe starts is killed with it. The internet check
 * runs first, and its result seeds the venv or docker sequence. Each sequence runs every probe
 * before combining results, so one failure never skips a later check. The timeout text a probe
 * leaves behind is taken by the next report, and once a docker probe times out, dockerHung_ turns
 * each later docker check into a not-run line.
 */
#include "runtime/system_check.hpp"

#include <charconv>
#include <cstdlib>
#include <ostream>
#include <utility>

#include "build_config.hpp"
#include "error.hpp"
#include "runtime/child_process.hpp"
#include "runtime/python_check.hpp"
#include "runtime/python_versions.hpp"

namespace ostrel::runtime {

namespace {

// A decimal integer with an optional sign, as the version answer's minor part is read.
std::optional<long long> parseDecimal(std::string_view text) {
  // Only one leading '+' is dropped here, because std::from_chars accepts a '-' but not a '+'. For
  // example, "+9" gives 9.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // After the strip, an empty text or a second '+' ("++9") is rejected rather than handed to
  // from_chars.
  if (text.empty() || text.front() == '+') return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text makes the whole answer unusable: "9rc1" stops parsing at 'r' and gives nullopt
  // instead of 9.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Prefixes "docker run" to `tail`; the callers put the image and the command to run inside the
// container in `tail`.
CommandLine dockerRun(std::initializer_list<std::string> tail) {
  CommandLine line{"docker", "run"};
  line.insert(line.end(), tail);
  return line;
}

}  // namespace

ProbeAddresses builtInProbeAddresses() {
  // Braced in field order: connectivity, packageFileHost, platformWeb.
  return {build::probeURL, build::packageFileHost, build::webURL};
}

CommandLine curlProbe(const std::string& address, HttpErrors httpErrors) {
  // With --fail, curl exits non-zero on an HTTP error status. Without it, any HTTP answer counts
  // as reachable. -I sends only a HEAD request.
  if (httpErrors == HttpErrors::Fail) {
    return {"curl", "-v", "-I", "--fail", address, "--max-time", "5"};
  }
  return {"curl", "-v", "-I", address, "--max-time", "5"};
}

// ping takes a host, not a URL, so the address is reduced by hostOf first. "-c 1" sends a single
// packet.
CommandLine pingProbe(const std::string& address) { return {"ping", hostOf(address), "-c", "1"}; }

std::string hostOf(const std::string& url) {
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  // The path, query and fragment are cut before looking for '@', so an '@' inside the path is not
  // taken for user info.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  // Otherwise the port is cut at the first ':', so "host:80" gives "host".
  return std::string(rest.substr(0, rest.find(':')));
}

Check internetCheck(const ProbeAddresses& addresses) {
  // Keeps the address as probeAddress so that connectivity can fall back to a ping of the same
  // host.
  return {"Operating system internet access",
          {"No internet connection"},
          curlProbe(addresses.connectivity, HttpErrors::Fail),
          addresses.connectivity};
}

std::vector<Check> venvConnectivityChecks(const ProbeAddresses& addresses) {
  return {
      {"Operating system access to PyPi",
       {"PyPI certificate it not whitelisted"},
       curlProbe(addresses.packageFileHost, HttpErrors::Fail),
       addresses.packageFileHost},
      {"Operating system access to OSTREL domains",
       {"OSTREL certificate is not whitelisted"},
       curlProbe(addresses.platformWeb, HttpErrors::Accept),
       addresses.platformWeb},
  };
}

std::vector<Check> dockerChecks(const ProbeAddresses& addresses, const std::string& volume) {
  const std::string image = checkImage;
  // Inside the container there is no ping fallback, so no probe address is kept.
  const auto check = [](std::string label, std::vector<std::string> causes, CommandLine command) {
    // The docker checks go through Prober::dockerCommand, which never reads probeAddress.
    return Check{std::move(label), std::move(causes), std::move(command), ""};
  };
  // Prober::dockerChecks relies on this order: index 0 must be "docker version" and index 1 the
  // first start of the image. Reordering changes which probe may download the image without a time
  // limit.
  return {
      check("Docker runs", {"Docker is not started"}, {"docker", "version"}),
      check("Docker using correct container",
            {"Docker is running windows containers instead of linux containers"},
            dockerRun({image})),
      check("Docker access to user directory", {"C drive is not shared", "Credentials are changed"},
            dockerRun({"-v", volume, image, "ls", checkMountPoint})),
      check("Docker internet access", {"Container has no internet access"},
            dockerRun({image, "curl", "-v", "-I", addresses.connectivity, "--max-time", "5"})),
      check("Docker access to PyPI", {"PyPI certificate it not whitelisted"},
            dockerRun({image, "curl", "-v", "-I", "--fail", addresses.packageFileHost, "--max-time",
                       "5"})),
      check("Docker access to OSTREL domains", {"OSTREL certificate is not whitelisted"},
            dockerRun({image, "curl", "-v", "-I", addresses.platformWeb, "--max-time", "5"})),
  };
}

CommandLine imageInspection() { return {"docker", "image", "inspect", checkImage}; }

std::string dockerVolume(bool toolbox, const std::string& home) {
  if (toolbox) return std::string("//c/Users/:") + checkMountPoint;
  // For example, home "/home/u" gives "/home/u:/usr/src/user". The toolbox form ignores `home`.
  return home + ":" + checkMountPoint;
}

std::string isolationModeWarnings(std::optional<IsolationMode> configured, IsolationMode checked) {
  if (!configured || *configured == checked) return "";
  const std::string name = isolationModeName(*configured);
  // When Venv is being checked but another mode is configured, the advice is to add '--docker';
  // otherwise it is to drop it.
  const char* withOrWithout = checked == IsolationMode::Venv ? "with" : "without";
  return "WARNING: The CLI is configured to use '" + name + "' as isolation mode.\n" +
         "WARNING: Use 'check-system' " + withOrWithout + " '--docker' flag to perform '" + name +
         "' related checks.\n\n";
}

std::string checkResultText(const std::string& label, const std::vector<std::string>& causes,
                            bool passed, const std::string& problem) {
  if (passed) return "V " + label + "\n";
  // Traced with label "Docker runs", causes {"Docker is not started"}, not passed and no problem:
  // "X Docker runs\n\nPossible causes:\n- Docker is not started\n\n".
  std::string text = "X " + label + (problem.empty() ? "" : " (" + problem + ")") + "\n";
  if (causes.empty()) return text;
  text += "\nPossible causes:\n";
  for (const auto& cause : causes) text += "- " + cause + "\n";
  return text + "\n";
}

std::string notRunText(const std::string& label, const std::string& reason) {
  return "X " + label + " (not run: " + reason + ")\n";
}

std::string conclusionText(IsolationMode mode, bool allPassed) {
  return std::string("\nThe system check has been completed with the following conclusion:\n") +
         (allPassed ? "\nV Your system is ready" : "\nX Your system is NOT ready") +
         " to use OSTREL with isolation mode '" + isolationModeName(mode) + "'\n";
}

std::optional<PythonVerdict> judgePythonVersion(const std::optional<std::string>& version) {
  if (!version) {
    return PythonVerdict{false,
                         {"Python is not installed",
                          "The Python installation directory is not added in the configuration "
                          "file, please run the 'configure' command"}};
  }
  const auto& supported = supportedPythonVersions();
  const PythonVerdict unsupported{
      false,
      {"The installed Python version is not supported (versions " + supported.front() + " - " +
       supported.back() + " are currently supported)"}};
  const auto dot = version->find('.');
  // An answer without a minor part is no version we can support.
  if (dot == std::string::npos) return unsupported;
  const std::string_view major = std::string_view(*version).substr(0, dot);
  std::string_view minorText = std::string_view(*version).substr(dot + 1);
  // Only the second component is read: "3.9.1" gives major "3" and minor "9", so the patch level
  // never matters.
  minorText = minorText.substr(0, minorText.find('.'));
  const auto minor = parseDecimal(minorText);
  // A non-numeric minor such as "3.x" skips the version test, and the architecture probe then
  // decides.
  if (!minor) return std::nullopt;  // not a number: the version test does not apply
  // "2.7" fails on the major; "3.6" fails only if isSupportedPythonVersion rejects minor 6.
  if (major != "3" || !isSupportedPythonVersion(3, *minor)) return unsupported;
  return std::nullopt;
}

PythonVerdict judgePythonArchitecture(const std::optional<std::string>& architecture) {
  // A failed architecture probe fails the check with no causes to list.
  if (!architecture) return {false, {}};
  // The answer must match exactly; "32bit" or any other text fails with the 64-bit advice.
  if (*architecture == "64bit") return {true, {}};
  return {false,
          {"The installed Python version should be 64-bit, please install a 64-bit version of "
           "Python"}};
}

}  // namespace ostrel::runtime

namespace ostrel::runtime {

namespace {

// Runs the probes with a time limit (none while it is 0) and remembers the last probe that
// exceeded it.
class TimeLimitedRunner : public sys::ProcessRunner {
 public:
  TimeLimitedRunner(sys::ProcessRunner& inner, std::chrono::milliseconds limit)
      : inner_(inner), limit_(limit) {}

  sys::ProcessResult run(const sys::ProcessSpec& spec) override {
    // The caller's spec is copied so that the limit and kill policy are applied without changing
    // it.
    sys::ProcessSpec limited = spec;
    limited.timeLimit = limit_;
    limited.leftOver = sys::LeftOverProcesses::Kill;  // nothing a probe starts outlives it
    sys::ProcessResult result = inner_.run(limited);
    // Each timeout overwrites the last one, so only the most recent timeout text survives until
    // takeTimeout.
    if (result.outcome == sys::ProcessResult::Outcome::TimedOut) timeout_ = result.error;
    return result;
  }

  // The limit of the probes run from now on; 0 for none.
  void setLimit(std::chrono::milliseconds limit) { limit_ = limit; }

  // The timeout text of a probe since the last call ("" when none exceeded the limit).
  std::string takeTimeout() { return std::exchange(timeout_, ""); }

 private:
  sys::ProcessRunner& inner_;
  std::chrono::milliseconds limit_;
  std::string timeout_;
};

// Runs the probes of one system check and prints their results.
class Prober {
 public:
  // options_ is held by reference, so the Prober must not outlive `options`; runSystemCheck keeps
  // both on its own stack.
  Prober(const SystemCheckOptions& options, sys::ProcessRunner& runner, std::ostream& out)
      : options_(options), runner_(runner, options.timeLimit), out_(out) {}

  // Runs one command line to its end. Silent: its output is discarded. Verbose: its command
  // line is announced, its output is ours, and an empty line follows it.
  sys::ProcessResult runSingleCommand(const CommandLine& line, Verbosity verbosity) {
    sys::ProcessSpec spec;
    // The command line must be non-empty, because its first element is the program.
    spec.program = line.front();
    spec.args.assign(line.begin() + 1, line.end());
    spec.stdinMode = sys::Stream::Discard;
    const bool verbose = verbosity == Verbosity::Verbose;
    spec.stdoutMode = verbose ? sys::Stream::Inherit : sys::Stream::Discard;
    spec.stderrMode = spec.stdoutMode;
    // The flush makes the announcement appear before the child writes to the same inherited
    // stream.
    if (verbose) out_ << "\nExecuting `" << printableCommand(spec) << "`:\n\n" << std::flush;
    sys::ProcessResult result = runner_.run(spec);
    if (verbose) out_ << "\n";
    return result;
  }

  // Prints the result; a probe of this check that was stopped at the time limit is named.
  bool report(const std::string& label, const std::vector<std::string>& causes, bool passed) {
    // takeTimeout also clears the text, so a timeout is named on this result line only and not on
    // the next one.
    out_ << checkResultText(label, causes, passed, runner_.takeTimeout());
    return passed;
  }

  // A host curl probe; a missing curl is replaced by one ping of the same host.
  bool connectivity(const Check& check) {
    sys::ProcessResult result = runSingleCommand(check.command, options_.verbosity);
    if (result.programNotFound) {
      if (options_.verbosity == Verbosity::Verbose) out_ << "Command 'curl' not found.\n";
      // The ping's result replaces curl's, so the check passes if the ping succeeds.
      result = runSingleCommand(pingProbe(check.probeAddress), options_.verbosity);
    }
    return report(check.label, check.causes, result.ok());
  }

  bool command(const Check& check, Verbosity verbosity) {
    return report(check.label, check.causes, runSingleCommand(check.command, verbosity).ok());
  }

  // A docker probe, unless an earlier one found docker hung: then the check fails as not run
  // at once, instead of waiting out the time limit once more.
  bool dockerCommand(const Check& check, Verbosity verbosity) {
    if (dockerHung_) {
      // No probe runs here, so there is no timeout text to take; the line carries no causes.
      out_ << notRunText(check.label, dockerDoesNotAnswer);
      return false;
    }
    const sys::ProcessResult result = runSingleCommand(check.command, verbosity);
    noteDockerTimeout(result);
    return report(check.label, check.causes, result.ok());
  }

  void noteDockerTimeout(const sys::ProcessResult& result) {
    if (result.outcome == sys::ProcessResult::Outcome::TimedOut) dockerHung_ = true;
  }

  bool python() {
    std::optional<PythonVerdict> verdict =
        judgePythonVersion(tryGetPythonVersion(options_.pythonCommand, runner_));
    if (!verdict) {
      verdict = judgePythonArchitecture(tryGetPythonArchitecture(options_.pythonCommand, runner_));
    }
    // verdict always holds a value at this point, because judgePythonArchitecture never returns
    // nullopt.
    return report(pythonCheckLabel, verdict->causes, verdict->passed);
  }

  bool venvChecks(bool allPassed) {
    for (const Check& check : venvConnectivityChecks(options_.addresses)) {
      // The probe is evaluated before allPassed, so a failed check does not short-circuit the ones
      // after it. The internet result seeds allPassed.
      allPassed = connectivity(check) && allPassed;
    }
    // python() comes first for the same reason: it still runs when an earlier check failed.
    return python() && allPassed;
  }

  bool dockerChecks(bool internetPassed) {
    const std::vector<Check> checks = runtime::dockerChecks(options_.addresses, options_.volume);
    // checks[0] is "docker version"; if it times out, dockerHung_ is set and everything after it
    // is skipped.
    const bool dockerRuns = dockerCommand(checks[0], options_.verbosity);
    // Without the image locally, the first container start downloads it: show that download.
    bool imagePresent = false;
    // A hung docker makes the inspection pointless, so imagePresent stays false.
    if (!dockerHung_) {
      const sys::ProcessResult inspection = runSingleCommand(imageInspection(), Verbosity::Silent);
      noteDockerTimeout(inspection);
      imagePresent = inspection.ok();
      runner_.takeTimeout();  // the silent inspection is never reported
    }
    // A download is expected only when the image is missing and both internet and the docker
    // daemon answered. For example, docker running with no image and internet passed gives a
    // verbose, unlimited first run.
    const bool downloads = !imagePresent && internetPassed && dockerRuns;
    const Verbosity firstRun = downloads ? Verbosity::Verbose : options_.verbosity;
    // The download shows its progress and may take many minutes: it runs until it ends.
    if (downloads) runner_.setLimit(std::chrono::milliseconds{0});
    // The internet and "docker runs" results are folded in here, so the docker mode's verdict
    // includes them.
    bool allPassed = dockerCommand(checks[1], firstRun) && internetPassed && dockerRuns;
    // The limit is restored so the remaining checks are bounded again.
    runner_.setLimit(options_.timeLimit);
    for (std::size_t i = 2; i < checks.size(); ++i) {
      allPassed = dockerCommand(checks[i], options_.verbosity) && allPassed;
    }
    return allPassed;
  }

 private:
  const SystemCheckOptions& options_;
  TimeLimitedRunner runner_;
  std::ostream& out_;
  bool dockerHung_ = false;  // a docker probe hit the time limit
};

}  // namespace

std::optional<std::string> tryGetPythonArchitecture(const std::string& pythonCommand,
                                                    sys::ProcessRunner& runner) {
  // The answer is returned as tryAskPython gives it; judgePythonArchitecture compares it verbatim.
  return tryAskPython(pythonCommand, pythonArchitectureScript, runner);
}

std::string userDirectoryVolume(const sys::EnvironmentLookup& getenv) {
  // Presence alone selects the toolbox mount; an empty value still counts.
  if (getenv("DOCKER_TOOLBOX_INSTALL_PATH").has_value()) return dockerVolume(true, "");
  const std::string home = sys::valueOr(getenv, "HOME");
  if (home.empty()) throw Error("cannot determine home directory");
  return dockerVolume(false, home);
}

bool runSystemCheck(const SystemCheckOptions& options, sys::ProcessRunner& runner,
                    std::ostream& out) {
  // Prints nothing when the configured mode matches the checked one or no mode is configured.
  out << isolationModeWarnings(options.configuredMode, options.mode);
  out << "Starting OSTREL system check...\n\n";
  Prober prober(options, runner, out);
  const bool internet = prober.connectivity(internetCheck(options.addresses));
  // The internet result is passed into either sequence, so it counts toward the final verdict.
  const bool allPassed = options.mode == IsolationMode::Venv ? prober.venvChecks(internet)
                                                             : prober.dockerChecks(internet);
  out << conclusionText(options.mode, allPassed);
  return allPassed;
}

}  // namespace ostrel::runtime
