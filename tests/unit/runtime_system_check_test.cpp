/*
 * Tests the system check in two layers: the pure helpers that judge Python version and
 * architecture, warn about a mismatched isolation mode, format result and conclusion lines, and
 * derive hosts and docker volumes; and the whole runSystemCheck sequence. For the second layer a
 * RecordingProcessRunner is given one scripted outcome per child process in launch order, and it
 * records each ProcessSpec it receives. The tests then compare both the recorded commands and the
 * text written to the stream. The willExit, willNotFind and willReturn calls must follow the exact
 * order in which runSystemCheck starts its probes, or outcomes land on the wrong probe.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/system_check.hpp"
#include "sys_process_fake.hpp"

using namespace ostrel::runtime;

namespace {
// Cause text expected for every Python version outside the accepted range; the run test below also
// searches for it in the printed output.
const std::string unsupported =
    "The installed Python version is not supported (versions 3.7 - 3.10 are currently supported)";
}

// judgePythonVersion returns no verdict when the version is acceptable or cannot be read, which
// leaves the decision to the architecture probe; a verdict that is present is a failure in every
// row. std::nullopt stands for a version probe that failed, and it gives the two not-installed
// causes instead of the unsupported one.
TEST(SystemCheck, PythonVersionVerdicts) {
  struct Case {
    std::optional<std::string> answer;
    bool decided;  // false: the version is acceptable, the architecture decides
    std::vector<std::string> causes;
  };
  // Rows cover both ends of the range (3.7 and 3.10 accepted, 3.6 and 3.11 rejected), other major
  // versions, text with no minor part, and a minor part too long for an int, which is expected to
  // stay undecided like "3.x".
  const Case cases[] = {
      {"3.7", false, {}},
      {"3.10", false, {}},
      {"3.6", true, {unsupported}},
      {"3.11", true, {unsupported}},
      {"2.7", true, {unsupported}},
      {"4.8", true, {unsupported}},
      {"3", true, {unsupported}},  // no minor part: must not crash
      {"", true, {unsupported}},
      {"3.x", false, {}},  // a minor part that is no number skips the test
      {"3.99999999999999999999", false, {}},
      {std::nullopt,
       true,
       {"Python is not installed",
        "The Python installation directory is not added in the configuration file, please run "
        "the 'configure' command"}},
  };
  for (const auto& c : cases) {
    const auto verdict = judgePythonVersion(c.answer);
    // A failed probe has no text, so "<failed>" labels its row in assertion messages.
    const std::string name = c.answer.value_or("<failed>");
    // ASSERT stops at the first row whose decision is wrong, before its causes are compared.
    ASSERT_EQ(verdict.has_value(), c.decided) << name;
    if (verdict) {
      EXPECT_FALSE(verdict->passed) << name;
      EXPECT_EQ(verdict->causes, c.causes) << name;
    }
  }
}

// The architecture check always gives a verdict. "64bit" passes, "32bit" fails with one cause, and
// a failed probe fails with no causes, so its result line gets no "Possible causes" block.
TEST(SystemCheck, PythonArchitectureVerdicts) {
  EXPECT_TRUE(judgePythonArchitecture("64bit").passed);
  const auto bits32 = judgePythonArchitecture("32bit");
  EXPECT_FALSE(bits32.passed);
  EXPECT_EQ(bits32.causes, std::vector<std::string>{"The installed Python version should be "
                                                    "64-bit, please install a 64-bit version of "
                                                    "Python"});
  const auto failed = judgePythonArchitecture(std::nullopt);
  EXPECT_FALSE(failed.passed);
  EXPECT_TRUE(failed.causes.empty());
}

// A warning appears only when the stored text parses to a mode that differs from the mode being
// checked. The empty string and the differently cased "Docker" parse to no mode and give no
// warning. Each warning block ends with a blank line.
TEST(SystemCheck, IsolationModeWarnings) {
  struct Case {
    std::string configured;
    IsolationMode mode;
    std::string want;
  };
  const Case cases[] = {
      {"docker", IsolationMode::Venv,
       "WARNING: The CLI is configured to use 'docker' as isolation mode.\n"
       "WARNING: Use 'check-system' with '--docker' flag to perform 'docker' related checks.\n\n"},
      {"venv", IsolationMode::Docker,
       "WARNING: The CLI is configured to use 'venv' as isolation mode.\n"
       "WARNING: Use 'check-system' without '--docker' flag to perform 'venv' related checks.\n\n"},
      {"venv", IsolationMode::Venv, ""},
      {"docker", IsolationMode::Docker, ""},
      {"", IsolationMode::Docker, ""},
      {"Docker", IsolationMode::Venv, ""},
  };
  // The stored text is read as the command reads it: anything but the two names is no mode.
  for (const auto& c : cases) {
    EXPECT_EQ(isolationModeWarnings(tryParseIsolationMode(c.configured), c.mode), c.want)
        << c.configured;
  }
}

TEST(SystemCheck, ResultAndConclusionTexts) {
  // A passed check prints "V" and ignores its causes.
  EXPECT_EQ(checkResultText("Docker runs", {"Docker is not started"}, true), "V Docker runs\n");
  // A failed check lists each cause under "Possible causes:" and ends with a blank line; with no
  // causes only the "X" line is printed, as the next assertion shows.
  EXPECT_EQ(checkResultText("Docker access to user directory",
                            {"C drive is not shared", "Credentials are changed"}, false),
            "X Docker access to user directory\n\nPossible causes:\n- C drive is not shared\n"
            "- Credentials are changed\n\n");
  EXPECT_EQ(checkResultText("Python is installed correctly", {}, false),
            "X Python is installed correctly\n");
  const std::string heading =
      "\nThe system check has been completed with the following conclusion:\n";
  // The conclusion is a fixed heading plus one line that names the mode in lowercase.
  EXPECT_EQ(conclusionText(IsolationMode::Venv, true),
            heading + "\nV Your system is ready to use OSTREL with isolation mode 'venv'\n");
  EXPECT_EQ(conclusionText(IsolationMode::Docker, false),
            heading + "\nX Your system is NOT ready to use OSTREL with isolation mode 'docker'\n");
}

// hostOf drops the scheme, user info, port, path and query, and the brackets around an IPv6
// literal.
TEST(SystemCheck, HostOfProbeAddresses) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://probe.ostrel.io/", "probe.ostrel.io"},
      {"https://files.example.org", "files.example.org"},
      {"http://user:pw@host.example:8080/path?q=1", "host.example"},
      {"http://[::1]:80/", "::1"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(hostOf(url), host) << url;
  // pingProbe sends one packet to the host of the address; it is the fallback used when curl is
  // not found.
  EXPECT_EQ(pingProbe("http://probe.ostrel.io/"),
            (CommandLine{"ping", "probe.ostrel.io", "-c", "1"}));
}

// With the first argument true, the given directory is ignored and the fixed //c/Users/ path is
// mounted; otherwise the given directory is mounted. Both go to /usr/src/user inside the
// container.
TEST(SystemCheck, DockerVolume) {
  EXPECT_EQ(dockerVolume(true, "/home/ann"), "//c/Users/:/usr/src/user");
  EXPECT_EQ(dockerVolume(false, "/home/ann"), "/home/ann:/usr/src/user");
}

namespace {

using ostrel::sys::ProcessResult;
using ostrel::sys::ProcessSpec;
using ostrel::sys::RecordingProcessRunner;
using ostrel::sys::Stream;

// The configured mode equals the checked mode, so no isolation-mode warning is printed. The three
// addresses are used by the internet, package-host and platform probes in that order.
SystemCheckOptions options(IsolationMode mode, Verbosity verbosity) {
  SystemCheckOptions o;
  o.mode = mode;
  o.verbosity = verbosity;
  o.configuredMode = mode;
  o.pythonCommand = "/opt/py/python3";
  o.volume = "/home/ann:/usr/src/user";
  o.addresses = {"http://probe.test/", "https://files.test/", "https://www.ostrel.test"};
  return o;
}

// Joins the program and its arguments so a whole invocation can be compared in one assertion.
CommandLine argv(const ProcessSpec& spec) {
  CommandLine line{spec.program};
  line.insert(line.end(), spec.args.begin(), spec.args.end());
  return line;
}

}  // namespace

// Five outcomes are scripted in launch order. Exit 22 on the second probe fails the PyPi check,
// and that single failure makes the whole run return false even though Python passes. Silent mode
// prints no commands.
TEST(RunSystemCheck, VenvModeRunsEveryProbeInOrderAndConcludes) {
  RecordingProcessRunner runner;
  runner.willExit(0);           // internet
  runner.willExit(22);          // package file host answers 404 with --fail
  runner.willExit(0);           // platform web address
  runner.willExit(0, "3.10");   // python version
  runner.willExit(0, "64bit");  // python architecture
  std::ostringstream out;
  EXPECT_FALSE(runSystemCheck(options(IsolationMode::Venv, Verbosity::Silent), runner, out));

  // Version 3.10 is accepted without a verdict, so the architecture probe runs as the fifth call.
  ASSERT_EQ(runner.calls.size(), 5u);
  // The internet probe uses --fail and the platform probe does not; both limit curl to 5 seconds.
  EXPECT_EQ(argv(runner.calls[0]),
            (CommandLine{"curl", "-v", "-I", "--fail", "http://probe.test/", "--max-time", "5"}));
  EXPECT_EQ(argv(runner.calls[2]),
            (CommandLine{"curl", "-v", "-I", "https://www.ostrel.test", "--max-time", "5"}));
  EXPECT_EQ(runner.calls[3].program, "/opt/py/python3");
  EXPECT_EQ(runner.calls[4].args.at(1), pythonArchitectureScript);
  // In silent mode the probe's own output is discarded.
  EXPECT_EQ(runner.calls[0].stdoutMode, Stream::Discard);
  EXPECT_EQ(out.str(),
            "Starting OSTREL system check...\n\n"
            "V Operating system internet access\n"
            "X Operating system access to PyPi\n\nPossible causes:\n"
            "- PyPI certificate it not whitelisted\n\n"
            "V Operating system access to OSTREL domains\n"
            "V Python is installed correctly\n"
            "\nThe system check has been completed with the following conclusion:\n"
            "\nX Your system is NOT ready to use OSTREL with isolation mode 'venv'\n");
}

// Each curl probe that is not found is followed by a ping of the same host, and that ping takes
// the next scripted outcome, so every network check here uses two outcomes. The package-host ping
// exits 1 and fails its check. Version 3.11 is decided as unsupported, so no architecture outcome
// is scripted. In verbose mode each command is announced before it runs, and the child's output is
// inherited.
TEST(RunSystemCheck, MissingCurlFallsBackToPingAndVerboseAnnouncesCommands) {
  RecordingProcessRunner runner;
  runner.willNotFind("curl");
  runner.willExit(0);  // ping
  runner.willNotFind("curl");
  runner.willExit(1);  // ping fails
  runner.willNotFind("curl");
  runner.willExit(0);
  runner.willExit(0, "3.11");  // unsupported: the architecture is not asked
  std::ostringstream out;
  EXPECT_FALSE(runSystemCheck(options(IsolationMode::Venv, Verbosity::Verbose), runner, out));

  EXPECT_EQ(argv(runner.calls[1]), (CommandLine{"ping", "probe.test", "-c", "1"}));
  EXPECT_EQ(runner.calls[1].stdoutMode, Stream::Inherit);
  const std::string text = out.str();
  // The space after the opening backtick comes from printableCommand, which puts a space before
  // every element.
  EXPECT_NE(text.find("Starting OSTREL system check...\n\n"
                      "\nExecuting ` curl -v -I --fail http://probe.test/ --max-time 5`:\n\n\n"
                      "Command 'curl' not found.\n"
                      "\nExecuting ` ping probe.test -c 1`:\n\n\n"
                      "V Operating system internet access\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("X Operating system access to PyPi\n"), std::string::npos);
  EXPECT_NE(text.find("X Python is installed correctly\n\nPossible causes:\n- " + unsupported),
            std::string::npos);
}

// The image is first inspected silently, and the call after it depends on that answer. When the
// image is missing and docker version succeeded, call 3 shows its output and runs with no time
// limit. When the image is present, or docker version failed, call 3 stays silent and limited.
// Eight calls run in every case.
TEST(RunSystemCheck, DockerModeShowsTheImageDownloadOnlyWhenItCanSucceedWithoutATimeLimit) {
  struct Case {
    bool imagePresent;
    int dockerVersionStatus;
    Verbosity wantFirstRun;
  };
  const Case cases[] = {
      {false, 0, Verbosity::Verbose},
      {true, 0, Verbosity::Silent},
      {false, 1, Verbosity::Silent},
  };
  for (const auto& c : cases) {
    RecordingProcessRunner runner;
    runner.willExit(0);                       // internet
    runner.willExit(c.dockerVersionStatus);   // docker version
    runner.willExit(c.imagePresent ? 0 : 1);  // silent image inspection
    // Outcomes for the five remaining docker probes, all succeeding.
    for (int i = 0; i < 5; ++i) runner.willExit(0);
    std::ostringstream out;
    const bool passed =
        runSystemCheck(options(IsolationMode::Docker, Verbosity::Silent), runner, out);
    // Only the docker version status varies, and the run passes exactly when it is 0. A failing
    // version probe does not stop the later probes, since all eight calls are still made.
    EXPECT_EQ(passed, c.dockerVersionStatus == 0);
    ASSERT_EQ(runner.calls.size(), 8u);
    EXPECT_EQ(argv(runner.calls[2]),
              (CommandLine{"docker", "image", "inspect", "python:3.7-buster"}));
    EXPECT_EQ(runner.calls[2].stdoutMode, Stream::Discard);
    EXPECT_EQ(runner.calls[3].stdoutMode,
              c.wantFirstRun == Verbosity::Verbose ? Stream::Inherit : Stream::Discard);
    // The image download has no time limit; every other probe keeps it.
    for (size_t i = 0; i < runner.calls.size(); ++i) {
      const bool download = i == 3 && c.wantFirstRun == Verbosity::Verbose;
      // timeLimit counts in units a thousand times finer than probeTimeLimit, hence the factor. A
      // count of zero marks the image download as unlimited.
      EXPECT_EQ(runner.calls[i].timeLimit.count(), download ? 0 : probeTimeLimit.count() * 1000)
          << i;
    }
    // The mount check passes the volume from the options through unchanged.
    EXPECT_EQ(argv(runner.calls[4]), (CommandLine{"docker", "run", "-v", "/home/ann:/usr/src/user",
                                                  "python:3.7-buster", "ls", "/usr/src/user"}));
    // The silent inspection is never announced in the output.
    EXPECT_EQ(out.str().find("inspect"), std::string::npos);
    // Confirms that no scripted outcome was left unused.
    EXPECT_TRUE(runner.allUsed());
  }
}

// Every probe runs with the time limit; one that was stopped there fails its check naming it.
TEST(RunSystemCheck, ProbesStoppedAtTheTimeLimitFailNamingIt) {
  // The check appends the error text of a timed-out result in parentheses to its result line. The
  // seconds shown come only from this scripted text.
  auto timedOut = [] {
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::TimedOut;
    result.exitCode = -1;
    result.error = "timed out after 20 s";
    return result;
  };
  // A timed-out version probe gets the not-installed causes, as a failed one does, and the
  // architecture probe is not run, so only four calls are made.
  RecordingProcessRunner runner;
  runner.willExit(0);             // internet
  runner.willReturn(timedOut());  // package file host
  runner.willExit(0);             // platform web address
  runner.willReturn(timedOut());  // python version
  std::ostringstream out;
  EXPECT_FALSE(runSystemCheck(options(IsolationMode::Venv, Verbosity::Silent), runner, out));
  ASSERT_EQ(runner.calls.size(), 4u);
  // chrono durations compare equal across units, so this checks the same limit as the factor used
  // in the docker test.
  for (const auto& call : runner.calls) EXPECT_EQ(call.timeLimit, probeTimeLimit);
  EXPECT_EQ(out.str(),
            "Starting OSTREL system check...\n\n"
            "V Operating system internet access\n"
            "X Operating system access to PyPi (timed out after 20 s)\n\nPossible causes:\n"
            "- PyPI certificate it not whitelisted\n\n"
            "V Operating system access to OSTREL domains\n"
            "X Python is installed correctly (timed out after 20 s)\n\nPossible causes:\n"
            "- Python is not installed\n"
            "- The Python installation directory is not added in the configuration file, please "
            "run the 'configure' command\n\n"
            "\nThe system check has been completed with the following conclusion:\n"
            "\nX Your system is NOT ready to use OSTREL with isolation mode 'venv'\n");
}

// The first docker probe that hits the time limit marks docker as hung: the docker checks after
// it fail as not run at once, without another probe waiting out the limit.
TEST(RunSystemCheck, DockerChecksAfterAHungDockerProbeAreNotRun) {
  // The six docker checks, in the order their result lines are printed.
  const std::vector<std::string> labels = {
      "Docker runs",
      "Docker using correct container",
      "Docker access to user directory",
      "Docker internet access",
      "Docker access to PyPI",
      "Docker access to OSTREL domains",
  };
  struct Case {
    size_t hungCall;        // position among the docker calls (version, inspection, runs...)
    size_t reportedChecks;  // checks with a result of their own before the not-run ones
    const char* hungLine;   // the result line of the hung check ("" for the silent inspection)
  };
  // Hanging at call 0 (docker version) fails "Docker runs" with its own line. Hanging at call 1
  // (the silent inspection) prints no line, "Docker runs" passes, and the other five are not run.
  // Hanging at call 3 fails the user-directory check after two passes.
  const Case cases[] = {
      {0, 1,
       "X Docker runs (timed out after 20 s)\n\nPossible causes:\n- Docker is not started\n\n"},
      {1, 1, ""},
      {3, 3,
       "X Docker access to user directory (timed out after 20 s)\n\nPossible causes:\n"
       "- C drive is not shared\n- Credentials are changed\n\n"},
  };
  for (const auto& c : cases) {
    RecordingProcessRunner runner;
    runner.willExit(0);  // internet
    // Docker calls that succeed before the one that hangs.
    for (size_t i = 0; i < c.hungCall; ++i) runner.willExit(0);
    ProcessResult timedOut;
    timedOut.outcome = ProcessResult::Outcome::TimedOut;
    timedOut.exitCode = -1;
    timedOut.error = "timed out after 20 s";
    runner.willReturn(timedOut);
    std::ostringstream out;
    EXPECT_FALSE(runSystemCheck(options(IsolationMode::Docker, Verbosity::Silent), runner, out));
    // One internet call plus the docker calls up to and including the hung one; no docker probe
    // runs after it.
    EXPECT_EQ(runner.calls.size(), c.hungCall + 2) << c.hungCall;
    EXPECT_TRUE(runner.allUsed());
    std::string expected =
        "Starting OSTREL system check...\n\nV Operating system internet access\n";
    // When the hung check has its own line, it is the last of the reported checks, so one fewer
    // passes. For example, case 3 gives two V lines, then the hung line, then three not-run lines.
    const size_t passed = c.hungLine[0] == '\0' ? c.reportedChecks : c.reportedChecks - 1;
    for (size_t i = 0; i < passed; ++i) expected += "V " + labels[i] + "\n";
    expected += c.hungLine;
    for (size_t i = c.reportedChecks; i < labels.size(); ++i) {
      expected += "X " + labels[i] + " (not run: docker does not answer)\n";
    }
    expected +=
        "\nThe system check has been completed with the following conclusion:\n"
        "\nX Your system is NOT ready to use OSTREL with isolation mode 'docker'\n";
    EXPECT_EQ(out.str(), expected) << c.hungCall;
  }
}
