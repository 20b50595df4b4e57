/*
 * Tests the standard variables given to the app. getStandardEnvironmentVariablesDocker and
 * getStandardEnvironmentVariablesVirtualEnv build full maps from an AppAccount (host, user, token)
 * and an Autoreload choice; the virtualenv form also takes host folders and a PATH to extend.
 * convertSubdomainString derives OSTREL_SUBDOMAIN from the user. tempDirectory picks the folder of
 * READY_PATH. withoutCredentials and withholdCredentials keep the three credential variables away
 * from install steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "runtime/environment.hpp"
#include "sys/environment.hpp"

using namespace ostrel::runtime;

namespace {

// The default user mixes upper case, "_", "@" and ".", each of which the subdomain conversion
// changes.
AppAccount account(const std::string& user = "Ann_Smith@example.com") {
  return {"dev.ostrel.test", user, "tok-123"};
}

}  // namespace

TEST(RuntimeEnvironment, DockerVariables) {
  EXPECT_EQ(
      getStandardEnvironmentVariablesDocker(account(), Autoreload::Off),
      (EnvironmentMap{
          {"ENVIRONMENT", "development"},
          {"PYTHONUNBUFFERED", "0"},
          {"MPLBACKEND", "Agg"},
          {"OSTREL_ENV", "dev.ostrel.test"},
          {"OSTREL_DEV", "Ann_Smith@example.com"},
          {"OSTREL_TOKEN", "tok-123"},
          {"API_HOST", "https://api-dev.ostrel.test/"},
          {"OSTREL_API_ENDPOINT", "https://dev.ostrel.test/api/"},
          {"OSTREL_SUBDOMAIN", "ann-smith-example-com"},
          {"OSTREL_ADDONS_URL", "https://dev.ostrel.test/services/"},
          {"MANIFEST_PATH", "/usr/src/app/manifest/"},
          {"RELOAD_PATH", "/usr/src/signals/reload"},
          {"READY_PATH", "/tmp/healthy"},
          {"PYTHONPATH", "/usr/src/app:/usr/src/packages"},
          {"PATH", "/usr/local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
          {"CONNECTOR_AUTORELOAD", "false"},
      }));
  // Only CONNECTOR_AUTORELOAD depends on the Autoreload choice.
  EXPECT_EQ(
      getStandardEnvironmentVariablesDocker(account(), Autoreload::On).at("CONNECTOR_AUTORELOAD"),
      "true");
}

// Compared with docker: manifest, reload and ready paths use the host folders passed in, and
// PYTHONPATH is the app folder alone. The venv bin folder is put before the given PATH, and
// VIRTUAL_ENV is added with a trailing "/".
TEST(RuntimeEnvironment, VirtualEnvVariables) {
  EnvironmentMap env = getStandardEnvironmentVariablesVirtualEnv(
      account(), Autoreload::On, "/home/ann/apps/bridge",
      "/home/ann/.ostrel/ostrel-installs/bridge-specific/signals", "/var/tmp",
      "/usr/local/bin:/usr/bin");
  EXPECT_EQ(env,
            (EnvironmentMap{
                {"ENVIRONMENT", "development"},
                {"PYTHONUNBUFFERED", "0"},
                {"MPLBACKEND", "Agg"},
                {"OSTREL_ENV", "dev.ostrel.test"},
                {"OSTREL_DEV", "Ann_Smith@example.com"},
                {"OSTREL_TOKEN", "tok-123"},
                {"API_HOST", "https://api-dev.ostrel.test/"},
                {"OSTREL_API_ENDPOINT", "https://dev.ostrel.test/api/"},
                {"OSTREL_SUBDOMAIN", "ann-smith-example-com"},
                {"OSTREL_ADDONS_URL", "https://dev.ostrel.test/services/"},
                {"MANIFEST_PATH", "/home/ann/apps/bridge/manifest/"},
                {"RELOAD_PATH", "/home/ann/.ostrel/ostrel-installs/bridge-specific/signals/reload"},
                {"READY_PATH", "/var/tmp/healthy"},
                {"PYTHONPATH", "/home/ann/apps/bridge"},
                {"PATH", "/home/ann/apps/bridge/venv/bin:/usr/local/bin:/usr/bin"},
                {"VIRTUAL_ENV", "/home/ann/apps/bridge/venv/"},
                {"CONNECTOR_AUTORELOAD", "true"},
            }));
}

TEST(RuntimeEnvironment, EmptyAccountValuesAreTakenAsTheyCome) {
  AppAccount empty;
  EnvironmentMap env = getStandardEnvironmentVariablesDocker(empty, Autoreload::Off);
  EXPECT_EQ(env.at("OSTREL_SUBDOMAIN"), "");
  EXPECT_EQ(env.at("API_HOST"), "https://api-/");
  EXPECT_EQ(env.at("OSTREL_TOKEN"), "");
}

TEST(RuntimeEnvironment, TemporaryFolder) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  };
  // An unset TMPDIR and an empty one both fall back to "/tmp".
  for (const Case& c : {Case{nullptr, "/tmp"}, Case{"", "/tmp"}, Case{"/var/tmp", "/var/tmp"}}) {
    // Answers only TMPDIR; every other name is unset.
    auto getenv = [&](const std::string& name) -> std::optional<std::string> {
      if (name != "TMPDIR" || c.tmpdir == nullptr) return std::nullopt;
      return c.tmpdir;
    };
    const std::string folder = ostrel::sys::tempDirectory(getenv);
    EXPECT_EQ(folder, c.expected);
    EXPECT_EQ(getStandardEnvironmentVariablesVirtualEnv(account(), Autoreload::Off, "/a", "/s",
                                                        folder, "/usr/bin")
                  .at("READY_PATH"),
              std::string(c.expected) + "/healthy");
  }
}

TEST(RuntimeEnvironment, ConvertSubdomainString) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Letters are lower-cased and digits kept. Every other character becomes one "-", and runs are
  // not merged, so "--a..b--" gives "--a--b--".
  const Case cases[] = {
      {"", ""},
      {"Ann_Smith", "ann-smith"},
      {"ann.smith+dev@mail.example.com", "ann-smith-dev-mail-example-com"},
      {"ABC123xyz", "abc123xyz"},
      {"--a..b--", "--a--b--"},
      {" x ", "-x-"},
      {"Jos\xC3\xA9 \xC3\x85se", "jos---se"},  // é, blank, Å: one "-" each
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "--"},  // CJK and emoji code points
      {"a\xFF"
       "b\xC3",
       "a-b-"},                        // invalid bytes count one each
      {"\xE2\x84\xAA\xC4\xB0", "ki"},  // Kelvin sign and dotted capital I
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertSubdomainString(c.input), c.expected) << c.input;
  }
}

// Install steps run code from any package the app requires: the credentials are neither added
// to their environment nor inherited from the client's (where a pipeline keeps them).
TEST(RuntimeEnvironment, InstallStepsGetNoCredentials) {
  EnvironmentMap variables = getStandardEnvironmentVariablesDocker(account(), Autoreload::Off);
  // withheld must be the full map minus exactly the three credential names.
  const EnvironmentMap withheld = withoutCredentials(variables);
  for (const char* name : {"OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"}) {
    EXPECT_EQ(withheld.count(name), 0u) << name;
    variables.erase(name);
  }
  EXPECT_EQ(withheld, variables);  // everything else stays

  ostrel::sys::ProcessSpec process;
  process.env = {{"OSTREL_TOKEN", "tok-123"}, {"PATH", "/venv/bin"}, {"OSTREL_DEV", "ann"}};
  process.removedEnv = {"LD_PRELOAD"};
  // The credentials are dropped from env and all three names are appended to removedEnv after its
  // existing entries. So OSTREL_ENV is removed from the inherited environment even though env
  // never set it.
  withholdCredentials(process);
  EXPECT_EQ(process.env, (std::vector<std::pair<std::string, std::string>>{{"PATH", "/venv/bin"}}));
  EXPECT_EQ(process.removedEnv,
            (std::vector<std::string>{"LD_PRELOAD", "OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"}));
}
