/*
 * Checks the read-only lookups of the configuration and the layout of the .ostrel home folder.
 * Each test uses its own temporary home; readOnce builds a new ConfigurationSnapshot per call, so
 * it sees the latest home.configure, while a snapshot already read keeps its first answer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/lookups.hpp"
#include "config/paths.hpp"
#include "error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::config;
using ostrel::config::ConfigurationSnapshot;

namespace {

// A fresh home folder for one test.
struct TempHome : ostrel::testing::TempFolder {
  // Writes the configuration file under this home's .ostrel folder, where configurationFilePath
  // points.
  void configure(const std::string& content) const { write(".ostrel/configuration", content); }
};

// The active account "work" differs from "default" in both fields, so each lookup shows which
// account it reads.
const char* twoAccounts = R"(version = 1
active = "work"
[accounts.default]
isolation_mode = "venv"
python_path = "/usr/bin"
[accounts.work]
isolation_mode = "docker"
python_path = "/opt/py"
)";

}  // namespace

// The file under `home` as a run reads it.
std::optional<configurationData> readOnce(const TempHome& home) {
  return ConfigurationSnapshot(configurationFilePath(home.path().string())).data();
}

TEST(ConfigurationLookups, WithoutAFileTheModeIsVenvAndTheCommandPython3) {
  TempHome home;
  EXPECT_EQ(readOnce(home), std::nullopt);
  EXPECT_EQ(getConfiguredIsolationMode(readOnce(home)), "venv");
  EXPECT_EQ(getConfiguredPythonCommand(readOnce(home)), "python3");
  EXPECT_EQ(activeAccount(readOnce(home)), nullptr);
}

TEST(ConfigurationLookups, ModeFollowsTheActiveAccountButPythonAlwaysTheDefaultOne) {
  TempHome home;
  home.configure(twoAccounts);
  const auto file = readOnce(home);
  EXPECT_EQ(getConfiguredIsolationMode(file), "docker");
  // The Python command is the default account's python_path joined with python3, here
  // "/usr/bin/python3", even though "work" is active.
  EXPECT_EQ(getConfiguredPythonCommand(file), "/usr/bin/python3");
  ASSERT_NE(activeAccount(file), nullptr);
  EXPECT_EQ(activeAccount(file)->pythonPath, "/opt/py");
}

TEST(ConfigurationLookups, MissingAccountsGiveEmptyModeAndBarePython) {
  TempHome home;
  // The active name "gone" has no account, so the mode is empty rather than venv; without a
  // default account the command is the bare python3.
  home.configure("version = 1\nactive = \"gone\"\n[accounts.work]\npython_path = \"/opt\"\n");
  EXPECT_EQ(getConfiguredIsolationMode(readOnce(home)), "");
  EXPECT_EQ(getConfiguredPythonCommand(readOnce(home)), "python3");
  EXPECT_EQ(activeAccount(readOnce(home)), nullptr);
  // A trailing slash on python_path is not doubled: "/opt/py/" gives "/opt/py/python3". A file
  // without version or active still reads.
  home.configure("[accounts.default]\npython_path = \"/opt/py/\"\n");
  EXPECT_EQ(getConfiguredPythonCommand(readOnce(home)), "/opt/py/python3");
}

TEST(ConfigurationSnapshot, ReadsTheFileOnceAndKeepsItsAnswerOrItsError) {
  TempHome home;
  home.configure(twoAccounts);
  const ConfigurationSnapshot snapshot(configurationFilePath(home.path().string()));
  EXPECT_EQ(getConfiguredIsolationMode(snapshot.data()), "docker");
  // A change after the first question is not seen: the whole run works with one reading.
  home.configure("active = \"default\"\n[accounts.default]\nisolation_mode = \"venv\"\n");
  EXPECT_EQ(getConfiguredIsolationMode(snapshot.data()), "docker");

  home.configure("active = [\n");
  const ConfigurationSnapshot broken(configurationFilePath(home.path().string()));
  const std::string error = ostrel::testing::errorOf([&] { broken.data(); });
  EXPECT_FALSE(error.empty());
  // Every question gets the read error again, not an empty configuration.
  home.configure(twoAccounts);
  EXPECT_EQ(ostrel::testing::errorOf([&] { broken.data(); }), error);

  // A default-constructed snapshot has no file to read, so data() throws std::logic_error.
  EXPECT_THROW(ConfigurationSnapshot().data(), std::logic_error);
}

TEST(HomeLayout, PathsAreJoinedAndCleanedAndNeedAHome) {
  TempHome home;
  std::string h = home.path().string();
  // A home given with a trailing "//" is cleaned in every derived path, while homePath returns the
  // HOME value as it came.
  const std::string given = h + "//";
  EXPECT_EQ(ostrelPath(given), h + "/.ostrel");
  EXPECT_EQ(configurationFilePath(given), h + "/.ostrel/configuration");
  EXPECT_EQ(credentialsFilePath(given), h + "/.ostrel/credentials");
  EXPECT_EQ(installsPath(given), h + "/.ostrel/ostrel-installs");
  // Each app's install folder is its app folder's name with "-specific" appended, under
  // ostrel-installs.
  EXPECT_EQ(appInstallPath(given, "app"), h + "/.ostrel/ostrel-installs/app-specific");
  // The app folder "/" is named "/": its install folder stays below the installs folder.
  EXPECT_EQ(appInstallPath(given, "/"), h + "/.ostrel/ostrel-installs/-specific");
  EXPECT_EQ(signalsPath(given, "/"), h + "/.ostrel/ostrel-installs/-specific/signals");
  EXPECT_EQ(installSuccessPath(given, "app"),
            h + "/.ostrel/ostrel-installs/app-specific/.installsuccess");
  EXPECT_EQ(pipCachePath(given, "app"), h + "/.ostrel/ostrel-installs/app-specific/pip-cache");
  EXPECT_EQ(signalsPath(given, "app"), h + "/.ostrel/ostrel-installs/app-specific/signals");
  EXPECT_EQ(homePath([&](const std::string&) -> std::optional<std::string> { return given; }),
            given);

  // An empty HOME and an unset HOME are both rejected with the same message.
  for (std::optional<std::string> value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    try {
      homePath([&](const std::string&) { return value; });
      ADD_FAILURE() << "no error without HOME";
    } catch (const ostrel::Error& e) {
      EXPECT_STREQ(e.what(), "$HOME is not defined");
    }
  }
}

TEST(HomeLayout, CreateOstrelDirMakesParentsAndAcceptsExistingFolders) {
  TempHome home;
  std::string deep = (home.path() / "a" / "b" / "c").string();
  // The second call on an existing folder must not throw.
  createOstrelDir(deep);
  createOstrelDir(deep);
  EXPECT_TRUE(fs::is_directory(deep));
  std::ofstream(home.path() / "file") << "x";
  // A path below a regular file cannot be created, and the error names that path.
  std::string blocked = (home.path() / "file" / "sub").string();
  try {
    createOstrelDir(blocked);
    ADD_FAILURE() << "created a folder below a file";
  } catch (const ostrel::Error& e) {
    EXPECT_EQ(std::string(e.what()), "unable to create folder '" + blocked + "'");
  }
}
