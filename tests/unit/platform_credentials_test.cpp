#include <fmt/format.h>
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

// A line break in a value sent as a header would add headers of its own: refused where the
// value is read, without repeating it (it may be a token).
TEST_F(GetCredentials, ControlCharactersInAnyValueAreRefusedWithoutRepeatingIt) {
  const std::string variable =
      "could not authenticate: the environment variable {} holds a control character (a line "
      "break, say); set it without one";
  const std::string account =
      "could not authenticate: the {} of the active account holds a control character (a line "
      "break, say); set it again with the 'configure' command";
  const struct {
    const char* name;
    std::string value;
    const char* what;
  } cases[] = {
      {"OSTREL_ENV", "env.example.test\r\nX-Injected: 1", "environment"},
      {"OSTREL_DEV", "ci@x\nX-Injected: 1", "username"},
      {"OSTREL_TOKEN", "secret\r", "token"},
      {"OSTREL_TOKEN", std::string("sec\0ret", 7), "token"},
      {"OSTREL_TOKEN", "secret\x7f", "token"},
      {"OSTREL_TOKEN", "secret\x1b[2J", "token"},
      {"OSTREL_TOKEN", "secret\t", "token"},
      {"OSTREL_TOKEN", "secret\xc2\x85", "token"},  // NEL, a C1 control
  };
  for (const auto& c : cases) {
    auto env = fullEnv;
    env[c.name] = c.value;
    EXPECT_EQ(outcome(env), fmt::format(fmt::runtime(variable), c.name)) << c.name;

    config::configurationAccount values{"venv", "/usr/bin", "dev.example.test", "me@x", "tok"};
    std::string& field = std::string(c.what) == "environment" ? values.ostrelEnv
                         : std::string(c.what) == "username"  ? values.ostrelDev
                                                              : values.ostrelToken;
    field = c.value;
    writeConfiguration("work", values);
    EXPECT_EQ(outcome(fullEnv), fmt::format(fmt::runtime(account), c.what)) << c.what;
    std::filesystem::remove(path);
  }
  // Other characters beyond ASCII are no control characters.
  auto env = fullEnv;
  env["OSTREL_DEV"] = "jos\xc3\xa9@x";
  EXPECT_EQ(outcome(env), "env.example.test|jos\xc3\xa9@x|ci-token");
}

TEST_F(GetCredentials, AnUnreadableConfigurationIsReported) {
  std::ofstream(path) << "accounts = [this is not toml";
  const std::string error = outcome(fullEnv);
  EXPECT_NE(error, "env.example.test|ci@x|ci-token");
  EXPECT_EQ(error.find("could not authenticate"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostrel::platform
