/*
 * Checks the account rules of the configuration: token masking, the seed of a new account, when
 * configure asks about activation, how a configured account merges into the file as it is now, the
 * table and JSON listings, switching and deleting. Each test builds configurationData in memory
 * with the helpers below and compares fields, so no file is read or written.
 */
#include <gtest/gtest.h>

#include "build_config.hpp"
#include "config/accounts.hpp"

namespace ostrel::config {
namespace {

// Every field is filled, so a seed or merge that drops one shows up; the default token masks to
// "******1234".
configurationAccount account(const std::string& env, const std::string& token = "token-1234") {
  configurationAccount a;
  a.isolationMode = "venv";
  a.pythonPath = "/usr/bin";
  a.ostrelEnv = env;
  a.ostrelDev = "me@example.test";
  a.ostrelToken = token;
  return a;
}

// Each name gets the host name + ".example" so accounts stay distinguishable; the version defaults
// to 5 so a test can see whether a call rewrites it to 1 or keeps it.
configurationData dataWith(const std::vector<std::string>& names, const std::string& active,
                           int64_t version = 5) {
  configurationData data;
  data.version = version;
  data.active = active;
  for (const auto& name : names) data.accounts[name] = account(name + ".example");
  return data;
}

// Lists names in the container's iteration order, which the expectations in this file show sorted
// by name, e.g. {"default", "new", "other"}.
std::vector<std::string> namesOf(const configurationData& data) {
  std::vector<std::string> names;
  for (const auto& [name, a] : data.accounts) names.push_back(name);
  return names;
}

// Every byte but the last four becomes '*', and texts of four bytes or fewer are fully starred:
// "abcde" gives "*bcde", "abcd" gives "****".
TEST(ConfigAccounts, MaskKeepsOnlyTheLastFourBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "*"},
      {"abcd", "****"},
      {"abcde", "*bcde"},
      {"0123456789abcdefghijklmnopqrstuvwxyzWXYZ", std::string(36, '*') + "WXYZ"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(mask(text), masked) << text;
}

TEST(ConfigAccounts, NewAccountSeed) {
  const std::string domain = build::platformDomain;
  configurationData withDefault = dataWith({"default"}, "default");
  withDefault.accounts["default"].isolationMode = "docker";
  withDefault.accounts["default"].pythonPath = "/opt/py";

  configurationAccount firstDefault = newAccountSeed("default", FileState::Absent, {});
  EXPECT_EQ(firstDefault.isolationMode, "venv");
  EXPECT_EQ(firstDefault.ostrelEnv, "");
  EXPECT_EQ(firstDefault.ostrelToken, "");

  // FileState::Absent ignores the data passed in: the named account gets the host <name>.<platform
  // domain> but no developer from withDefault.
  configurationAccount firstNamed = newAccountSeed("acme", FileState::Absent, withDefault);
  EXPECT_EQ(firstNamed.isolationMode, "venv");
  EXPECT_EQ(firstNamed.ostrelEnv, "acme." + domain);
  EXPECT_EQ(firstNamed.ostrelDev, "");

  // In an existing file the default account lends mode, Python path and developer; only the host
  // comes from the name.
  configurationAccount seeded = newAccountSeed("work", FileState::Present, withDefault);
  EXPECT_EQ(seeded.ostrelEnv, "work." + domain);
  EXPECT_EQ(seeded.isolationMode, "docker");
  EXPECT_EQ(seeded.pythonPath, "/opt/py");
  EXPECT_EQ(seeded.ostrelDev, "me@example.test");
  EXPECT_EQ(seeded.ostrelToken, "") << "a new account never inherits a token";

  // In an existing file even "default" gets the named host, and without a default account
  // nothing is inherited, not even the isolation mode.
  configurationAccount orphan = newAccountSeed("default", FileState::Present, dataWith({"x"}, "x"));
  EXPECT_EQ(orphan.ostrelEnv, "default." + domain);
  EXPECT_EQ(orphan.isolationMode, "");
  EXPECT_EQ(orphan.ostrelDev, "");
}

// Asked only when the file holds more than one account and the configured one is not already
// active; an empty active name counts as another account.
TEST(ConfigAccounts, ActiveQuestionOnlyForAnotherAccountAmongSeveral) {
  EXPECT_FALSE(activeQuestionNeeded(dataWith({"work"}, "default"), "work"));
  EXPECT_FALSE(activeQuestionNeeded(dataWith({"default", "work"}, "work"), "work"));
  EXPECT_TRUE(activeQuestionNeeded(dataWith({"default", "work"}, "default"), "work"));
  EXPECT_TRUE(activeQuestionNeeded(dataWith({"default", "work"}, ""), "default"));
}

// configure applies its dialogue's outcome to the file as other runs left it meanwhile.
TEST(ConfigAccounts, ConfiguredAccountLandsInTheFileAsItIsNow) {
  struct Case {
    const char* what;
    std::optional<configurationData> current;
    bool activate;
    std::vector<std::string> names;
    std::string active;
    int64_t version;
  };
  // The version is 1 only for a new file and is kept otherwise. The new account becomes active
  // when asked or when it is the only one, as over the stale active name "gone".
  const Case cases[] = {
      {"no file: a new one", std::nullopt, true, {"new"}, "new", 1},
      {"no file, not asked to activate: still the only one",
       std::nullopt,
       false,
       {"new"},
       "new",
       1},
      {"accounts added meanwhile are kept",
       dataWith({"default", "other"}, "other"),
       false,
       {"default", "new", "other"},
       "other",
       5},
      {"activated over an active name changed meanwhile",
       dataWith({"default"}, "default"),
       true,
       {"default", "new"},
       "new",
       5},
      {"the only account of the file", dataWith({}, "gone"), false, {"new"}, "new", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const configurationAccount values = account("new.example", "fresh");
    configurationData data = withConfiguredAccount(c.current, {"new", values, c.activate});
    EXPECT_EQ(namesOf(data), c.names);
    EXPECT_EQ(data.active, c.active);
    EXPECT_EQ(data.version, c.version);
    EXPECT_EQ(data.accounts.at("new"), values);
    // Accounts already in the file must come back unchanged, so the merge replaces only the
    // configured entry.
    if (c.current) {
      for (const auto& [name, kept] : c.current->accounts) EXPECT_EQ(data.accounts.at(name), kept);
    }
  }
}

TEST(ConfigAccounts, TableRowsMarkTheActiveAccountAndMaskTokens) {
  configurationData data = dataWith({"default", "work"}, "work");
  data.accounts["work"].ostrelToken = "abc";
  // Columns are name, host, developer, masked token, mode and Python path; "abc" has three bytes,
  // so it masks fully to "***".
  auto rows = accountTableRows(data);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"default", "default.example", "me@example.test",
                                               "******1234", "venv", "/usr/bin"}));
  EXPECT_EQ(rows[1][0], "work (currently active)");
  EXPECT_EQ(rows[1][3], "***");
  EXPECT_EQ(accountTableHeader().size(), rows[0].size());
}

// The input lists work first but the output starts with default, the container's order as in the
// table. An empty token stays empty after masking, and no accounts give an empty array.
TEST(ConfigAccounts, JsonListsAccountsInTableOrderWithActiveFlagAndMaskedToken) {
  configurationData data = dataWith({"work", "default"}, "work");
  data.accounts["default"].ostrelToken = "";
  EXPECT_EQ(accountsJson(data).dump(),
            R"([{"name":"default","active":false,"ostrel_env":"default.example",)"
            R"("ostrel_dev":"me@example.test","ostrel_token":"","isolation_mode":"venv",)"
            R"("python_path":"/usr/bin"},{"name":"work","active":true,)"
            R"("ostrel_env":"work.example","ostrel_dev":"me@example.test",)"
            R"("ostrel_token":"******1234","isolation_mode":"venv","python_path":"/usr/bin"}])");
  EXPECT_EQ(accountsJson(configurationData{}).dump(), "[]");
}

// A switch rewrites the version to 1, here from 9, and keeps every account.
TEST(ConfigAccounts, SwitchWritesVersionOne) {
  configurationData data = dataWith({"default", "work"}, "default", 9);
  switchAccount(data, "work");
  EXPECT_EQ(data.version, 1);
  EXPECT_EQ(data.active, "work");
  EXPECT_EQ(data.accounts.size(), 2u);
}

TEST(ConfigAccounts, DeleteSettlesTheActiveAccount) {
  struct Case {
    std::vector<std::string> names;
    std::string active;
    std::string deleted;
    std::vector<std::string> left;
    std::string newActive;
    DeletionWarning warning;
  };
  // Deleting the sole account warns OnlyAccount and clears the active name, active or not.
  // Deleting the active one among several makes "default" active; deleting another leaves the
  // active name as it was, even a stale one. Every delete writes version 1.
  const Case cases[] = {
      {{"default"}, "default", "default", {}, "", DeletionWarning::OnlyAccount},
      {{"work"}, "default", "work", {}, "", DeletionWarning::OnlyAccount},
      {{"default", "home", "work"},
       "work",
       "work",
       {"default", "home"},
       "default",
       DeletionWarning::ActiveAccount},
      // "default" stays the active name although no such account is left.
      {{"default", "work"},
       "default",
       "default",
       {"work"},
       "default",
       DeletionWarning::ActiveAccount},
      {{"default", "work"}, "default", "work", {"default"}, "default", DeletionWarning::None},
      {{"default", "work"}, "gone", "work", {"default"}, "gone", DeletionWarning::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted + " of active " + c.active);
    configurationData data = dataWith(c.names, c.active, 3);
    EXPECT_EQ(deleteAccount(data, c.deleted), c.warning);
    EXPECT_EQ(namesOf(data), c.left);
    EXPECT_EQ(data.active, c.newActive);
    EXPECT_EQ(data.version, 1);
  }
  // Only None has no text; the OnlyAccount text points the user to configure.
  EXPECT_EQ(deletionWarningText(DeletionWarning::None), "");
  EXPECT_NE(
      deletionWarningText(DeletionWarning::OnlyAccount).find("`ostrel-cli configure [--name]`"),
      std::string::npos);
}

}  // namespace
}  // namespace ostrel::config
