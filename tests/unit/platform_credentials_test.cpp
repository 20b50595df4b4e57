#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "error.hpp"
#include "platform/credentials.hpp"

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

// The outcome of checking the credentials `env` gives (the values, or the error), as read
// from the environment or, with ConfigurationFile, as if an account held the same values.
std::string outcome(const std::map<std::string, std::string>& env,
                    CredentialSource source = CredentialSource::Environment) {
  try {
    Credentials got =
        environmentCredentials([&env](const std::string& name) -> std::optional<std::string> {
          auto found = env.find(name);
          if (found == env.end()) return std::nullopt;
          return found->second;
        });
    got.source = source;
    requireUsableCredentials(got);
    return got.environment + "|" + got.username + "|" + got.token;
  } catch (const Error& error) {
    return error.what();
  }
}

const std::map<std::string, std::string> fullEnv = {
    {"OSTREL_ENV", "env.example.test"}, {"OSTREL_DEV", "ci@x"}, {"OSTREL_TOKEN", "ci-token"}};

TEST(Credentials, EmptyValuesAreRefusedInOrder) {
  EXPECT_EQ(outcome(fullEnv), "env.example.test|ci@x|ci-token");
  EXPECT_EQ(outcome({{"OSTREL_ENV", "e"}}), kUsernameMissing);
  EXPECT_EQ(outcome({{"OSTREL_ENV", "e"}, {"OSTREL_DEV", "d"}}), kTokenMissing);
  EXPECT_EQ(outcome({{"OSTREL_DEV", "d"}, {"OSTREL_TOKEN", "t"}}), kEnvironmentMissing);
  EXPECT_EQ(outcome({{"OSTREL_ENV", ""}, {"OSTREL_DEV", "d"}, {"OSTREL_TOKEN", "t"}}),
            kEnvironmentMissing);
  EXPECT_EQ(outcome({}, CredentialSource::ConfigurationFile), kEnvironmentMissing);
}

// A line break in a value sent as a header would add headers of its own: refused where the
// value is read, without repeating it (it may be a token), in the words of where it came from.
TEST(Credentials, ControlCharactersInAnyValueAreRefusedWithoutRepeatingIt) {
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
    EXPECT_EQ(outcome(env, CredentialSource::ConfigurationFile),
              fmt::format(fmt::runtime(account), c.what))
        << c.what;
  }
  // Other characters beyond ASCII are no control characters.
  auto env = fullEnv;
  env["OSTREL_DEV"] = "jos\xc3\xa9@x";
  EXPECT_EQ(outcome(env), "env.example.test|jos\xc3\xa9@x|ci-token");
}

}  // namespace
}  // namespace ostrel::platform
