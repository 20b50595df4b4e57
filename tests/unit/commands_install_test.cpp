// install: flags in; requests, child processes, files and output out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Checks the install command in its two isolation modes with a scripted platform and a scripted
// child-process runner. Venv mode probes Python, creates a venv in the app folder, and
// pip-installs the pinned SDK and the connector from the package index. Docker mode removes the
// container, empties the packages folder and installs inside python containers. The runner's
// scripted exits are labelled in call order, so children are checked by index. A successful run
// leaves an .installsuccess marker under the home's install folder, and a failed run leaves none.
const std::string kDone =
    "The application has successfully been installed. Use the commmand 'ostrel-cli start' to "
    "start your app.";
// The full URL is compared against harness.urls(); kConnectorRoute below is the form used to
// script and find the request.
const std::string kConnectorURL = "GET https://system.ostrel.io/api/v1/versions/ostrel-connector/";
const char* kConnectorRoute = "/api/v1/versions/ostrel-connector/";
const std::string kIndex = "https://system.ostrel.io/api/v1/packages/";

// A trailing newline adds no empty last entry, so back() is the last printed line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

class InstallCommand : public ::testing::Test {
 protected:
  // An app folder `bridge` with the SDK pin `pin`.
  std::string makeApp(const std::string& pin = "# ostrel==12.0.0") {
    harness.work.write("bridge/requirements.txt", pin + "\n");
    harness.work.write("bridge/app/__init__.py", "");
    return (harness.work.path() / "bridge").string();
  }
  fs::path marker() const {
    // The marker's folder name is the app folder name followed by "-specific".
    return harness.home.path() / ".ostrel/ostrel-installs/bridge-specific/.installsuccess";
  }

  CommandHarness harness;
};

TEST_F(InstallCommand, VenvModeCreatesTheEnvironmentAndInstallsFromTheIndex) {
  harness.useEnvironmentCredentials();
  const std::string app = makeApp();
  harness.answerUpdateCheck();
  harness.answerVerify();
  // The latest stable version answered here becomes the connector version that is printed and
  // pinned.
  harness.transport->on("GET", kConnectorRoute).answer(200, R"({"latest_stable": "6.0.0"})");
  harness.runner.willExit(0, "3.7");  // the Python check
  harness.runner.willExit(0);         // python3 -m venv
  harness.runner.willExit(0);         // pip install

  ASSERT_EQ(harness.run({"install", "--app-dir", app}), 0) << harness.out.str();

  const auto printed = lines(harness.out.str());
  EXPECT_TRUE(contains(printed, "SDK version: 12.0.0 Connector version: 6.0.0"));
  EXPECT_TRUE(contains(printed, "Creating app specific install dir signals"));
  // Venv mode makes no pip-cache folder; docker mode does, as the next test checks.
  EXPECT_FALSE(contains(printed, "Creating app specific install dir pip-cache"));
  EXPECT_EQ(printed.back(), kDone);
  EXPECT_EQ(harness.urls(),
            (std::vector<std::string>{"GET https://system.ostrel.io/api/v1/versions/ostrel-cli/",
                                      "GET http://probe.ostrel.io/",
                                      "GET https://dev.example.org/api/verify/", kConnectorURL}));
  // Child 0 is the Python check, 1 the venv creation and 2 pip.
  const auto children = harness.children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1], (std::vector<std::string>{"python3", "-m", "venv", app + "/venv"}));
  EXPECT_EQ(children[2][0], app + "/venv/bin/pip");
  EXPECT_TRUE(contains(children[2], "ostrel==12.0.0"));
  EXPECT_TRUE(contains(children[2], "ostrel-connector==6.0.0"));
  EXPECT_TRUE(contains(children[2], kIndex));
  // The app's variables travel in pip's environment, but not the credentials: pip runs the build
  // code of every package it installs. Neither step inherits them from the client either.
  const auto& env = harness.runner.calls[2].env;
  // VIRTUAL_ENV ends with a slash, unlike the venv path given to python3.
  EXPECT_NE(std::find(env.begin(), env.end(),
                      std::pair<std::string, std::string>("VIRTUAL_ENV", app + "/venv/")),
            env.end());
  const std::vector<std::string> credentials = {"OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"};
  // Starting at 1 skips the Python check; the venv and pip children must both drop the three
  // credential variables, in this order.
  for (size_t i = 1; i < 3; ++i) {
    for (const auto& [name, value] : harness.runner.calls[i].env) {
      EXPECT_FALSE(contains(credentials, name)) << name;
    }
    EXPECT_EQ(harness.runner.calls[i].removedEnv, credentials);
  }
  EXPECT_TRUE(fs::exists(marker()));
  // Every scripted answer was used, so no expected request was skipped.
  EXPECT_TRUE(harness.transport->exhausted());
}

TEST_F(InstallCommand, DockerModeEmptiesThePackagesAndInstallsInAContainer) {
  // The configuration written here also supplies the credentials, so this test needs no
  // environment credentials.
  harness.configure("docker");
  const std::string app = makeApp();
  harness.answerUpdateCheck();
  harness.answerVerify();
  harness.runner.willExit(0);  // docker rm --force
  harness.runner.willExit(0);  // rm -rf /usr/src/packages/*
  harness.runner.willExit(0);  // pip install in the container

  ASSERT_EQ(harness.run({"install", "--app-dir", app, "--connector", "5.2.0", "--dns", "1.1.1.1"}),
            0)
      << harness.out.str();

  const auto printed = lines(harness.out.str());
  EXPECT_TRUE(contains(printed, "SDK version: 12.0.0 Connector version: 5.2.0"));
  EXPECT_TRUE(contains(printed, "Creating app specific install dir pip-cache"));
  EXPECT_EQ(printed.back(), kDone);
  // A given connector version needs no question to the system service.
  EXPECT_FALSE(contains(harness.urls(), kConnectorURL));
  const auto children = harness.children();
  ASSERT_EQ(children.size(), 3u);
  // The old container is removed by name first, then two docker run children do the work.
  EXPECT_EQ(children[0], (std::vector<std::string>{"docker", "rm", "--force", "ostrel_container"}));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(children[i][0], "docker");
    EXPECT_EQ(children[i][1], "run");
    EXPECT_TRUE(contains(children[i], "--dns=1.1.1.1"));
    EXPECT_TRUE(contains(children[i], "python:3.7-buster"));
    // No credentials for the containers, nor for the docker child itself.
    for (const auto& word : children[i]) {
      EXPECT_FALSE(word.starts_with("OSTREL_TOKEN") || word.starts_with("OSTREL_DEV") ||
                   word.starts_with("OSTREL_ENV"))
          << word;
    }
    // The docker children get no added variables and drop the same three credential variables as
    // the venv children.
    EXPECT_TRUE(harness.runner.calls[i].env.empty());
    EXPECT_EQ(harness.runner.calls[i].removedEnv,
              (std::vector<std::string>{"OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"}));
  }
  EXPECT_TRUE(contains(children[1], "rm -rf /usr/src/packages/*"));
  EXPECT_TRUE(contains(children[2], "ostrel-connector==5.2.0"));
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(InstallCommand, FailuresEndTheRunWithoutTheMarker) {
  struct Case {
    std::string name;
    std::string mode;
    std::string pin;
    int pipExit;
    std::string lastLine;
  };
  // An unknown mode is refused earlier: commands_local_session_test.cpp.
  const std::vector<Case> cases = {
      {"pip fails", "docker", "# ostrel==12.0.0", 1,
       "Exiting because of an error: installation of the app failed"},
      {"venv needs SDK 12", "venv", "# ostrel==11.3.0", 0,
       "Exiting because of an error: it is not possible to use isolation mode 'venv' in "
       "combination with SDK version < v12.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    h.configure(c.mode);
    h.work.write("bridge/requirements.txt", c.pin + "\n");
    const std::string app = (h.work.path() / "bridge").string();
    h.answerUpdateCheck();
    h.answerVerify();
    // The venv case only reaches the Python check before the pin is refused, so no connector
    // answer is scripted for it.
    if (c.mode == "venv") {
      h.runner.willExit(0, "3.7");
    } else {
      // Without --connector, the docker case asks the system service for the connector version.
      h.transport->on("GET", kConnectorRoute).answer(200, R"({"latest_stable": "6.0.0"})");
    }
    if (c.mode == "docker") {
      h.runner.willExit(0);
      h.runner.willExit(0);
      h.runner.willExit(c.pipExit);
    }

    EXPECT_EQ(h.run({"install", "--app-dir", app}), 1);
    EXPECT_EQ(lines(h.out.str()).back(), c.lastLine);
    EXPECT_FALSE(
        fs::exists(h.home.path() / ".ostrel/ostrel-installs/bridge-specific/.installsuccess"));
    // All scripted exits were consumed, so the docker case really reached the failing pip step.
    EXPECT_TRUE(h.runner.allUsed());
  }
}

TEST_F(InstallCommand, ParserErrorsComeBeforeAnyRequest) {
  // Two positional arguments and an invalid --dns are both refused by the parser.
  EXPECT_EQ(harness.run({"install", "a", "b"}), 1);
  EXPECT_EQ(harness.run({"install", "--dns", "not-an-ip"}), 1);
  EXPECT_TRUE(harness.transport->requests.empty());
  EXPECT_TRUE(harness.runner.calls.empty());
}

}  // namespace
}  // namespace ostrel::testing
