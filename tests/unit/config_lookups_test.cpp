#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/lookups.hpp"
#include "config/paths.hpp"
#include "error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::config;

namespace {

// A fresh home folder for one test.
struct TempHome : ostrel::testing::TempFolder {
  void configure(const std::string& content) const { write(".ostrel/configuration", content); }
};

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

TEST(ConfigurationLookups, WithoutAFileTheModeIsVenvAndTheCommandPython3) {
  TempHome home;
  EXPECT_EQ(getConfiguredIsolationMode(home.path().string()), "venv");
  EXPECT_EQ(getConfiguredPythonCommand(home.path().string()), "python3");
}

TEST(ConfigurationLookups, ModeFollowsTheActiveAccountButPythonAlwaysTheDefaultOne) {
  TempHome home;
  home.configure(twoAccounts);
  EXPECT_EQ(getConfiguredIsolationMode(home.path().string()), "docker");
  EXPECT_EQ(getConfiguredPythonCommand(home.path().string()), "/usr/bin/python3");
}

TEST(ConfigurationLookups, MissingAccountsGiveEmptyModeAndBarePython) {
  TempHome home;
  home.configure("version = 1\nactive = \"gone\"\n[accounts.work]\npython_path = \"/opt\"\n");
  EXPECT_EQ(getConfiguredIsolationMode(home.path().string()), "");
  EXPECT_EQ(getConfiguredPythonCommand(home.path().string()), "python3");
  home.configure("[accounts.default]\npython_path = \"/opt/py/\"\n");
  EXPECT_EQ(getConfiguredPythonCommand(home.path().string()), "/opt/py/python3");
}

TEST(ConfigurationLookups, AnUnreadableFileIsAnError) {
  TempHome home;
  home.configure("active = [\n");
  EXPECT_THROW(getConfiguredIsolationMode(home.path().string()), ostrel::Error);
  EXPECT_THROW(getConfiguredPythonCommand(home.path().string()), ostrel::Error);
}

TEST(HomeLayout, PathsAreJoinedAndCleanedAndNeedAHome) {
  TempHome home;
  std::string h = home.path().string();
  const std::string given = h + "//";
  EXPECT_EQ(ostrelPath(given), h + "/.ostrel");
  EXPECT_EQ(configurationFilePath(given), h + "/.ostrel/configuration");
  EXPECT_EQ(credentialsFilePath(given), h + "/.ostrel/credentials");
  EXPECT_EQ(installsPath(given), h + "/.ostrel/ostrel-installs");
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
  createOstrelDir(deep);
  createOstrelDir(deep);
  EXPECT_TRUE(fs::is_directory(deep));
  std::ofstream(home.path() / "file") << "x";
  std::string blocked = (home.path() / "file" / "sub").string();
  try {
    createOstrelDir(blocked);
    ADD_FAILURE() << "created a folder below a file";
  } catch (const ostrel::Error& e) {
    EXPECT_EQ(std::string(e.what()), "unable to create folder '" + blocked + "'");
  }
}
