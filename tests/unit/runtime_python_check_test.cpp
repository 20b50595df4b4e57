/*
 * Tests the Python version probe and the check comparing its result with the config's
 * python_version. getPythonVersion runs an interpreter through a recording fake runner, or the
 * system runner in one test; pythonVersionCheck gets its interpreter, runner, output stream and
 * question callback through PythonCheckIO. pythonVersionCheckCI probes "python3" and is expected
 * to print the same warning without asking.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "error.hpp"
#include "runtime/python_check.hpp"
#include "sys_process_fake.hpp"

using namespace ostrel::runtime;
using ostrel::sys::RecordingProcessRunner;

namespace {

// The warning expected when the probe reports 3.9 while the config asks for 3.10.
const char* kWarning39 =
    "WARNING: you are developing with Python 3.9, while the published app runs on Python 3.10. The "
    "Python version of the published app can be specified by setting 'python_version' in the "
    "ostrel.config.toml file\n";

// Only PythonVersion is set; every check below compares against 3.10.
ostrelConfig config310() {
  ostrelConfig config;
  config.PythonVersion = "3.10";
  return config;
}

}  // namespace

TEST(RuntimePythonCheck, ProbeRunsTheOneLinerAndReturnsOutputUnchanged) {
  RecordingProcessRunner runner;
  runner.willExit(0, "3.10");
  EXPECT_EQ(getPythonVersion("/usr/bin/python3", runner), "3.10");
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].program, "/usr/bin/python3");
  EXPECT_EQ(runner.calls[0].args,
            (std::vector<std::string>{"-c",
                                      "import sys; major, minor, _, _, _ = sys.version_info; "
                                      "print(f'{major}.{minor}', end='')"}));
  // stdout is captured to read the version; stderr is thrown away.
  EXPECT_EQ(runner.calls[0].stdoutMode, ostrel::sys::Stream::Capture);
  EXPECT_EQ(runner.calls[0].stderrMode, ostrel::sys::Stream::Discard);

  // Two failures are queued, exit code 1 then a missing program; the loop meets each once and both
  // give the same error.
  runner.willExit(1);
  runner.willNotFind("python3");
  for (int i = 0; i < 2; ++i) {
    try {
      getPythonVersion("python3", runner);
      ADD_FAILURE() << "no error";
    } catch (const ostrel::Error& e) {
      EXPECT_STREQ(e.what(), "could not determine python version");
    }
  }
}

TEST(RuntimePythonCheck, ProbeOfARealInterpreter) {
  std::string version = getPythonVersion("/usr/bin/python3", ostrel::sys::systemProcessRunner());
  // rfind at position 0 is a prefix test; no newline is expected because the one-liner prints with
  // end=''.
  EXPECT_EQ(version.rfind("3.", 0), 0u) << version;
  EXPECT_EQ(version.find('\n'), std::string::npos);
}

TEST(RuntimePythonCheck, VersionCheckOutcomes) {
  struct Case {
    const char* name;
    int exitCode;
    const char* probed;
    Confirm confirm;
    int answer;  // -1: the question must not be asked; 0 no; 1 yes; 2 the question fails
    const char* output;
    const char* error;  // "" when the check passes
  };
  const char* kMismatch =
      "you are developing with Python 3.9, while the published app runs on Python 3.10.";
  const Case cases[] = {
      {"same version", 0, "3.10", Confirm::Yes, -1, "", ""},
      {"broken python passes", 1, "", Confirm::Yes, -1, "could not determine python version\n", ""},
      {"mismatch without confirm", 0, "3.9", Confirm::No, -1, kWarning39, ""},
      {"mismatch answered yes", 0, "3.9", Confirm::Yes, 1, kWarning39, ""},
      {"mismatch answered no", 0, "3.9", Confirm::Yes, 0, kWarning39, kMismatch},
      {"question fails", 0, "3.9", Confirm::Yes, 2, kWarning39, "interrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessRunner runner;
    runner.willExit(c.exitCode, c.probed);
    std::ostringstream out;
    int asked = 0;
    PythonCheckIO io;
    io.pythonCommand = "/opt/py/python3";
    io.runner = &runner;
    io.out = &out;
    // Counts questions; answer 2 throws, so the question's own error must come out of the check
    // unchanged.
    io.askContinue = [&] {
      ++asked;
      if (c.answer == 2) throw ostrel::Error("interrupt");
      return c.answer == 1;
    };
    std::string error;
    try {
      pythonVersionCheck(config310(), c.confirm, io);
    } catch (const ostrel::Error& e) {
      error = e.what();
    }
    EXPECT_EQ(out.str(), c.output);
    EXPECT_EQ(error, c.error);
    // The question is asked exactly once when an answer is scripted, never otherwise.
    EXPECT_EQ(asked, c.answer == -1 ? 0 : 1);
    EXPECT_EQ(runner.calls.at(0).program, "/opt/py/python3");
  }
}

TEST(RuntimePythonCheck, CIVariantProbesPython3AndNeverAsks) {
  RecordingProcessRunner runner;
  runner.willExit(0, "3.9");
  std::ostringstream out;
  pythonVersionCheckCI(config310(), runner, out);
  EXPECT_EQ(out.str(), kWarning39);
  EXPECT_EQ(runner.calls.at(0).program, "python3");
}
