/*
 * Checks how an app launch is assembled from an AppSite and LaunchFlags. dockerSettings and
 * venvEnvironment merge the user's flags into the standard volumes and environment. runOrEcho
 * either prints the command or starts it through a RecordingProcessRunner. The fixture fills one
 * AppSite that every test reads, so the expected paths below follow from its fields. The runner
 * must be told in advance how many children will exit.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/app_process.hpp"
#include "sys_process_fake.hpp"

namespace ostrel::runtime {
namespace {

using Words = std::vector<std::string>;

class AppProcessTest : public ::testing::Test {
 protected:
  AppProcessTest() {
    // The account holds host, user and token. The echo test searches the printed line for this
    // token value to prove it is never shown.
    site.account = {"dev.example.org", "ann@example.org", "tok"};
    site.appDir = "/apps/bridge";
    site.appName = "bridge";
    // packagesDir and signalsDir become the container mounts for packages and signals. In venv
    // mode, signalsDir also gives RELOAD_PATH.
    site.packagesDir = "/home/ann/.ostrel/ostrel-installs/bridge-specific/pip-cache";
    site.signalsDir = "/home/ann/.ostrel/ostrel-installs/bridge-specific/signals";
    // READY_PATH is tmpDir plus "/healthy", here "/var/tmp/healthy".
    site.tmpDir = "/var/tmp";
    // clientPath goes after the venv bin folder in PATH.
    site.clientPath = "/usr/bin";
  }
  AppSite site;
};

TEST_F(AppProcessTest, DockerSettingsAddTheFlagsToTheStandardOnes) {
  LaunchFlags flags;
  flags.dns = {"1.1.1.1"};
  flags.env = {{"FOO", "bar"}, {"OSTREL_ENV", "other.example.org"}};
  flags.volumes = {{"/data", "/usr/src/data"}};
  flags.memoryLimit = kNoMemoryLimit;
  flags.pythonVersion = "3.10";
  flags.autoreload = Autoreload::On;

  const DockerRunSettings settings = dockerSettings(site, flags);

  EXPECT_EQ(settings.environment.at("FOO"), "bar");
  EXPECT_EQ(settings.environment.at("OSTREL_ENV"), "other.example.org");  // --env wins
  EXPECT_EQ(settings.environment.at("CONNECTOR_AUTORELOAD"), "true");
  // The whole map is compared: the three standard mounts from the site plus the flag's "/data".
  // This proves no other mount is added.
  EXPECT_EQ(settings.volumes, (VolumeMap{{"/apps/bridge", "/usr/src/app"},
                                         {site.packagesDir, "/usr/src/packages"},
                                         {site.signalsDir, "/usr/src/signals"},
                                         {"/data", "/usr/src/data"}}));
  EXPECT_EQ(settings.dns, Words{"1.1.1.1"});
  EXPECT_EQ(settings.memoryLimit, kNoMemoryLimit);
  EXPECT_EQ(settings.pythonVersion, "3.10");
}

TEST_F(AppProcessTest, VenvEnvironmentAddsTheFlagsToTheStandardOnes) {
  LaunchFlags flags;
  flags.env = {{"FOO", "bar"}};
  const EnvironmentMap env = venvEnvironment(site, flags);
  EXPECT_EQ(env.at("FOO"), "bar");
  EXPECT_EQ(env.at("READY_PATH"), "/var/tmp/healthy");
  // PATH is appDir + "/venv/bin", then ":", then clientPath.
  EXPECT_EQ(env.at("PATH"), "/apps/bridge/venv/bin:/usr/bin");
  EXPECT_EQ(env.at("RELOAD_PATH"), site.signalsDir + "/reload");
}

// An echo prints the command line and starts nothing; a run removes a left-over container first
// in docker mode only.
TEST_F(AppProcessTest, RunOrEchoHasSideEffectsOnlyWhenItRuns) {
  // children is both the number of process starts expected and the number of exit results queued
  // on the runner.
  struct Case {
    IsolationMode mode;
    Echo echo;
    LeftOverContainer leftOver;
    size_t children;
  };
  const Words venvWords{"/apps/bridge/venv/bin/python", "-V"};
  const Words dockerWords{"python", "-V"};
  // Only Docker without echo and with Remove starts two children, "docker rm" then "docker run".
  // Keep skips the removal, and echo starts nothing in either mode.
  const std::vector<Case> cases = {
      {IsolationMode::Venv, Echo::Yes, LeftOverContainer::Remove, 0},
      {IsolationMode::Docker, Echo::Yes, LeftOverContainer::Remove, 0},
      {IsolationMode::Venv, Echo::No, LeftOverContainer::Remove, 1},
      {IsolationMode::Docker, Echo::No, LeftOverContainer::Remove, 2},
      {IsolationMode::Docker, Echo::No, LeftOverContainer::Keep, 1},
  };
  for (const Case& c : cases) {
    // The enum values are printed as numbers so a failing iteration can be told apart.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + "/" +
                 std::to_string(static_cast<int>(c.echo)) + "/" +
                 std::to_string(static_cast<int>(c.leftOver)));
    // A new runner per case makes calls count only this case's starts.
    sys::RecordingProcessRunner runner;
    for (size_t i = 0; i < c.children; ++i) runner.willExit(0);
    std::ostringstream out;
    // appProcess gets both word lists, and the mode decides which one is run. Empty flags keep the
    // standard settings.
    const AppProcess process = appProcess(c.mode, site, {}, {venvWords, dockerWords, c.leftOver});

    runOrEcho(process, c.echo, runner, out);

    // ASSERT stops the case here, so the index reads below never go past calls.
    ASSERT_EQ(runner.calls.size(), c.children);
    if (c.echo == Echo::Yes) {
      EXPECT_EQ(out.str(), printableCommand(process.spec) + "\n");
      EXPECT_EQ(out.str().find("tok"), std::string::npos);  // the token is never shown
    } else {
      EXPECT_EQ(out.str(), "");
    }
    if (c.mode == IsolationMode::Venv && c.echo == Echo::No) {
      EXPECT_EQ(runner.calls[0].program, venvWords[0]);
      EXPECT_EQ(runner.calls[0].args, Words{"-V"});
    }
    if (c.mode == IsolationMode::Docker && c.echo == Echo::No && c.children == 2) {
      EXPECT_EQ(runner.calls[0].args, (Words{"rm", "--force", "ostrel_container"}));
      EXPECT_EQ(runner.calls[1].args[0], "run");
      const Words& args = runner.calls[1].args;
      // The container command must be the last two arguments, after the image.
      EXPECT_EQ(Words(args.end() - 2, args.end()), dockerWords);
    }
  }
}

}  // namespace
}  // namespace ostrel::runtime
