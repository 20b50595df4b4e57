#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "config/store.hpp"
#include "error.hpp"
#include "platform/credentials.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

const std::string kEnvironmentMissing =
    "could not authenticate: environment not defined. For development: set with the 'configure' "
    "command; For CI or remote development: set environment variable";
const std::string kUsernameMissing =
    "could not authenticate: username not defined. For development: set with the 'configure' "
    "command; For CI or remote development: set environment variable";
const std::string kTokenMissing =
    "could not authenticate: token not defined. For development: set with the 'configure' "
    "command; For CI or remote development: set environment variable";

class GetCredentials : public ::testing::Test {
 protected:
  void SetUp() override { path = (dir / "configuration").string(); }

  void writeConfiguration(const std::string& active, const config::configurationAccount& account) {
    config::configurationData data;
    data.active = active;
    data.accounts["work"] = account;
    config::createTOMLFile(data, path);
  }

  std::string outcome(const std::map<std::string, std::string>& env) {
    try {
      const Credentials got =
          getCredentials(path, [&env](const std::string& name) -> std::optional<std::string> {
            auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return found->second;
          });
      return got.environment + "|" + got.username + "|" + got.token;
    } catch (const Error& error) {
      return error.what();
    }
  }

  const std::map<std::string, std::string> fullEnv = {
      {"OSTREL_ENV", "env.example.test"}, {"OSTREL_DEV", "ci@x"}, {"OSTREL_TOKEN", "ci-token"}};
  ostrel::testing::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
  std::string path;
};

TEST_F(GetCredentials, WithoutConfigurationTheEnvironmentIsUsed) {
  EXPECT_EQ(outcome(fullEnv), "env.example.test|ci@x|ci-token");
  EXPECT_EQ(outcome({{"OSTREL_ENV", "e"}}), kUsernameMissing);
  EXPECT_EQ(outcome({{"OSTREL_ENV", "e"}, {"OSTREL_DEV", "d"}}), kTokenMissing);
  EXPECT_EQ(outcome({{"OSTREL_DEV", "d"}, {"OSTREL_TOKEN", "t"}}), kEnvironmentMissing);
  EXPECT_EQ(outcome({{"OSTREL_ENV", ""}, {"OSTREL_DEV", "d"}, {"OSTREL_TOKEN", "t"}}),
            kEnvironmentMissing);
}

TEST_F(GetCredentials, AConfigurationFileAlwaysWins) {
  writeConfiguration("work", {"venv", "/usr/bin", "dev.example.test", "me@x", "my-token"});
  EXPECT_EQ(outcome(fullEnv), "dev.example.test|me@x|my-token");

  writeConfiguration("missing", {"venv", "/usr/bin", "dev.example.test", "me@x", "my-token"});
  EXPECT_EQ(outcome(fullEnv), kEnvironmentMissing);

  writeConfiguration("work", {"venv", "/usr/bin", "dev.example.test", "", ""});
  EXPECT_EQ(outcome(fullEnv), kUsernameMissing);
}

TEST_F(GetCredentials, AnUnreadableConfigurationIsReported) {
  std::ofstream(path) << "accounts = [this is not toml";
  const std::string error = outcome(fullEnv);
  EXPECT_NE(error, "env.example.test|ci@x|ci-token");
  EXPECT_EQ(error.find("could not authenticate"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostrel::platform
