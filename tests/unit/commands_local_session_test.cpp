// What the commands read of the configuration: the credentials (the file's active account, else
// the environment) and the isolation mode, refused when invalid before anything is asked or made.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEnvironmentMissing =
    "could not authenticate: environment not defined. For development: set with the 'configure' "
    "command; For CI or remote development: set environment variable";

// The credentials getCredentials gives for the harness's home and environment, or its error.
std::string credentialsOf(CommandHarness& h) {
  h.ctx.configuration =
      config::ConfigurationSnapshot((h.home.path() / ".ostrel/configuration").string());
  try {
    platform::Credentials got = commands::getCredentials(h.ctx);
    platform::requireUsableCredentials(got);
    const bool file = got.source == platform::CredentialSource::ConfigurationFile;
    return got.environment + "|" + got.username + "|" + got.token + (file ? " (file)" : "");
  } catch (const Error& error) {
    return error.what();
  }
}

TEST(LocalSession, AConfigurationFileAlwaysWinsOverTheEnvironment) {
  CommandHarness h;
  h.env["OSTREL_ENV"] = "env.example.test";
  h.env["OSTREL_DEV"] = "ci@x";
  h.env["OSTREL_TOKEN"] = "ci-token";
  EXPECT_EQ(credentialsOf(h), "env.example.test|ci@x|ci-token");

  h.configure("venv");
  EXPECT_EQ(credentialsOf(h), "dev.example.org|ann@example.org|secret-token (file)");

  // The active account is missing: its values are empty, the environment still not used.
  h.home.write(".ostrel/configuration", "version = 1\nactive = \"gone\"\n");
  EXPECT_EQ(credentialsOf(h), kEnvironmentMissing);

  // A file that cannot be read is reported as such, not as missing credentials.
  h.home.write(".ostrel/configuration", "accounts = [this is not toml");
  const std::string error = credentialsOf(h);
  EXPECT_EQ(error.find("could not authenticate"), std::string::npos) << error;
  EXPECT_NE(error.find("configuration"), std::string::npos) << error;
}

// Before, the mode was judged after the credentials check with the platform, the requests for
// the connector and the package index, and the install folders.
TEST(LocalSession, AnInvalidModeIsRefusedBeforeAnyPlatformRequestOrFolder) {
  const std::vector<std::string> commands = {"install", "start", "run", "test", "fix"};
  for (const std::string& command : commands) {
    for (const std::string mode : {"conda", ""}) {
      SCOPED_TRACE(command + " in mode '" + mode + "'");
      CommandHarness h;
      h.configure(mode);
      h.work.write("bridge/requirements.txt", "# ostrel==12.0.0\n");
      h.work.write("bridge/tests/test_app.py", "");
      h.answerUpdateCheck();

      EXPECT_EQ(h.run({command, "--app-dir", (h.work.path() / "bridge").string()}), 1);

      EXPECT_EQ(h.out.str(),
                std::string(CommandHarness::kUpdateCheckFailed) +
                    "Exiting because of an error: invalid isolation mode selected, please use the "
                    "command 'ostrel-cli configure' to correctly set the isolation mode\n");
      EXPECT_EQ(h.urls(), std::vector<std::string>{
                              "GET https://system.ostrel.io/api/v1/versions/ostrel-cli/"});
      EXPECT_FALSE(fs::exists(h.home.path() / ".ostrel/ostrel-installs"));
      EXPECT_TRUE(h.runner.calls.empty());
    }
  }
}

// Credentials are still judged first: a missing account names what is missing.
TEST(LocalSession, MissingCredentialsComeBeforeTheMode) {
  CommandHarness h;
  h.home.write(".ostrel/configuration", "version = 1\nactive = \"gone\"\n");
  h.work.write("bridge/requirements.txt", "# ostrel==12.0.0\n");
  h.answerUpdateCheck();

  EXPECT_EQ(h.run({"start", "--app-dir", (h.work.path() / "bridge").string()}), 1);

  EXPECT_EQ(h.out.str(), std::string(CommandHarness::kUpdateCheckFailed) +
                             "Exiting because of an error: " + kEnvironmentMissing + "\n");
}

}  // namespace
}  // namespace ostrel::testing
