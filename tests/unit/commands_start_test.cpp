// start (and the launcher it shares with run and test): flags in; requests, child processes and
// output out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

const std::string kConnector = "\"import connector; connector.start()\"";

bool contains(const Words& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// An installed app `bridge` (marker, and in venv mode an executable venv python) for `mode`,
// with credentials.
std::string installApp(CommandHarness& h, const std::string& mode) {
  if (mode == "venv") {
    h.useEnvironmentCredentials();
  } else {
    h.configure(mode);
  }
  h.work.write("bridge/app/__init__.py", "");
  h.work.write("bridge/tests/__init__.py", "");
  h.work.write("bridge/ostrel.config.toml", "python_version = \"3.10\"\n");
  const std::string python = h.work.write("bridge/venv/bin/python", "#!/bin/sh\n");
  ::chmod(python.c_str(), 0755);
  h.home.write(".ostrel/ostrel-installs/bridge-specific/.installsuccess", "");
  return (h.work.path() / "bridge").string();
}

// installApp, with the answers of a verified session scripted.
std::string installedApp(CommandHarness& h, const std::string& mode) {
  const std::string app = installApp(h, mode);
  h.answerUpdateCheck();
  h.answerVerify();
  if (mode == "venv") h.runner.willExit(0, "3.10");  // the Python check
  return app;
}

TEST(StartCommand, EchoPrintsTheCommandAndRunsNothing) {
  struct Case {
    std::string mode;
    Words flags;
    Words printedWords;  // expected in the echoed line
  };
  const std::vector<Case> cases = {
      {"venv", {}, {"bridge/venv/bin/python", "-Wd", "-c", kConnector}},
      {"docker",
       {"--dns", "1.1.1.1", "-e", "FOO=bar", "--max-memory", "-1"},
       {"docker", "run", "--rm", "--dns=1.1.1.1", "FOO=bar", "OSTREL_TOKEN", "python:3.10-buster",
        "CONNECTOR_AUTORELOAD=true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CommandHarness h;
    const std::string app = installedApp(h, c.mode);
    Words args{"start", "--echo-command", "--app-dir", app};
    args.insert(args.end(), c.flags.begin(), c.flags.end());

    ASSERT_EQ(h.run(args), 0) << h.out.str();

    const std::string printed = h.out.str();
    for (const auto& word : c.printedWords) {
      EXPECT_NE(printed.find(word), std::string::npos) << word << " in " << printed;
    }
    EXPECT_EQ(printed.find("secret-token"), std::string::npos);
    EXPECT_EQ(printed.find("--memory="), std::string::npos);
    // Only the Python check ran: an echo neither removes a container nor starts the app.
    EXPECT_EQ(h.runner.calls.size(), c.mode == "venv" ? 1u : 0u);
    EXPECT_TRUE(h.transport->exhausted());
  }
}

TEST(StartCommand, DockerModeRemovesTheOldContainerThenStartsTheApp) {
  CommandHarness h;
  const std::string app = installedApp(h, "docker");
  h.runner.willExit(0);  // docker rm
  h.runner.willExit(3);  // the app fails: start ends with its status

  ASSERT_EQ(h.run({"start", "--no-autoreload", "--app-dir", app, "-v", app + ":/usr/src/docs"}), 3)
      << h.out.str();

  const auto children = h.children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0], (Words{"docker", "rm", "--force", "ostrel_container"}));
  EXPECT_EQ(children[1][1], "run");
  EXPECT_TRUE(contains(children[1], "--memory=500m"));
  EXPECT_TRUE(contains(children[1], "CONNECTOR_AUTORELOAD=false"));
  EXPECT_TRUE(contains(children[1], app + ":/usr/src/docs"));
  const auto& env = h.runner.calls[1].env;
  EXPECT_NE(std::find(env.begin(), env.end(),
                      std::pair<std::string, std::string>("OSTREL_TOKEN", "secret-token")),
            env.end());
}

TEST(StartCommand, ErrorsBeforeTheAppStarts) {
  struct Case {
    std::string name;
    Words args;  // after "start --app-dir <app>"
    bool installed;
    size_t requests;  // a bad flag is found before any request
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"bad volume",
       {"-v", "nocolon"},
       true,
       0,
       "Exiting because of an error: invalid volume string. Should be `src:dest`"},
      {"not installed",
       {},
       false,
       3,
       "Exiting because of an error: app is not (properly) installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    // Without requests no answer is scripted: an unused one would fail the test.
    const std::string app = c.requests == 0 ? installApp(h, "docker") : installedApp(h, "docker");
    if (!c.installed) {
      fs::remove(h.home.path() / ".ostrel/ostrel-installs/bridge-specific/.installsuccess");
    }
    Words args{"start", "--app-dir", app};
    args.insert(args.end(), c.args.begin(), c.args.end());

    EXPECT_EQ(h.run(args), 1);
    std::string out = h.out.str();
    out.pop_back();
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.lastLine);
    EXPECT_EQ(h.transport->requests.size(), c.requests);
    EXPECT_TRUE(h.runner.calls.empty());
  }
}

TEST(RunAndTestCommands, EchoInDockerModeRunsNothing) {
  for (const std::string command : {"run", "test"}) {
    SCOPED_TRACE(command);
    CommandHarness h;
    const std::string app = installApp(h, "docker");
    h.answerUpdateCheck();
    // test runs the app's tests without proving the session first.
    if (command == "run") h.answerVerify();
    Words args{command, "--echo-command", "--app-dir", app};
    if (command == "run") args.insert(args.end(), {"--", "ls"});

    ASSERT_EQ(h.run(args), 0) << h.out.str();
    EXPECT_NE(h.out.str().find(" docker run "), std::string::npos);
    EXPECT_TRUE(h.runner.calls.empty());
  }
}

}  // namespace
}  // namespace ostrel::testing
