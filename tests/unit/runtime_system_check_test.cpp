#include "runtime/system_check.hpp"

#include <gtest/gtest.h>

using namespace ostrel::runtime;

namespace {
const std::string unsupported =
    "The installed Python version is not supported (versions 3.7 - 3.10 are currently supported)";
}

TEST(SystemCheck, PythonVersionVerdicts) {
  struct Case {
    std::optional<std::string> answer;
    bool decided;  // false: the version is acceptable, the architecture decides
    std::vector<std::string> causes;
  };
  const Case cases[] = {
      {"3.7", false, {}},
      {"3.10", false, {}},
      {"3.6", true, {unsupported}},
      {"3.11", true, {unsupported}},
      {"2.7", true, {unsupported}},
      {"4.8", true, {unsupported}},
      {"3", true, {unsupported}},    // no minor part: must not crash
      {"", true, {unsupported}},
      {"3.x", false, {}},            // a minor part that is no number skips the test
      {"3.99999999999999999999", false, {}},
      {std::nullopt,
       true,
       {"Python is not installed",
        "The Python installation directory is not added in the configuration file, please run "
        "the 'configure' command"}},
  };
  for (const auto& c : cases) {
    const auto verdict = judgePythonVersion(c.answer);
    const std::string name = c.answer.value_or("<failed>");
    ASSERT_EQ(verdict.has_value(), c.decided) << name;
    if (verdict) {
      EXPECT_FALSE(verdict->passed) << name;
      EXPECT_EQ(verdict->causes, c.causes) << name;
    }
  }
}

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

TEST(SystemCheck, IsolationModeWarnings) {
  struct Case {
    std::string configured;
    CheckMode mode;
    std::string want;
  };
  const Case cases[] = {
      {"docker", CheckMode::Venv,
       "WARNING: The CLI is configured to use 'docker' as isolation mode.\n"
       "WARNING: Use 'check-system' with '--docker' flag to perform 'docker' related checks.\n\n"},
      {"venv", CheckMode::Docker,
       "WARNING: The CLI is configured to use 'venv' as isolation mode.\n"
       "WARNING: Use 'check-system' without '--docker' flag to perform 'venv' related checks.\n\n"},
      {"venv", CheckMode::Venv, ""},
      {"docker", CheckMode::Docker, ""},
      {"", CheckMode::Docker, ""},
      {"Docker", CheckMode::Venv, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(isolationModeWarnings(c.configured, c.mode), c.want);
}

TEST(SystemCheck, ResultAndConclusionTexts) {
  EXPECT_EQ(checkResultText("Docker runs", {"Docker is not started"}, true), "V Docker runs\n");
  EXPECT_EQ(checkResultText("Docker access to user directory",
                            {"C drive is not shared", "Credentials are changed"}, false),
            "X Docker access to user directory\n\nPossible causes:\n- C drive is not shared\n"
            "- Credentials are changed\n\n");
  EXPECT_EQ(checkResultText("Python is installed correctly", {}, false),
            "X Python is installed correctly\n");
  const std::string heading =
      "\nThe system check has been completed with the following conclusion:\n";
  EXPECT_EQ(conclusionText(CheckMode::Venv, true),
            heading + "\nV Your system is ready to use OSTREL with isolation mode 'venv'\n");
  EXPECT_EQ(conclusionText(CheckMode::Docker, false),
            heading + "\nX Your system is NOT ready to use OSTREL with isolation mode 'docker'\n");
}

TEST(SystemCheck, HostOfProbeAddresses) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://probe.ostrel.io/", "probe.ostrel.io"},
      {"https://files.example.org", "files.example.org"},
      {"http://user:pw@host.example:8080/path?q=1", "host.example"},
      {"http://[::1]:80/", "::1"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(hostOf(url), host) << url;
  EXPECT_EQ(pingProbe("http://probe.ostrel.io/"),
            (CommandLine{"ping", "probe.ostrel.io", "-c", "1"}));
}

TEST(SystemCheck, DockerVolume) {
  EXPECT_EQ(dockerVolume(true, "/home/ann"), "//c/Users/:/usr/src/user");
  EXPECT_EQ(dockerVolume(false, "/home/ann"), "/home/ann:/usr/src/user");
}
