#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/store.hpp"
#include "error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::config;

using ostrel::testing::errorOf;
using ostrel::testing::modeOf;
using ostrel::testing::readFile;
using ostrel::testing::TempFolder;

TEST(ConfigurationStore, RoundTripsAwkwardValuesAndNames) {
  TempFolder dir;
  configurationData data;
  data.version = 1;
  data.active = "my.account";
  data.accounts["my.account"] = {"venv", "/opt/py \"3\"", "env\nhost", "ü@example.test",
                                 std::string("tok\\en\t\x01\x7f", 10)};
  data.accounts["default"] = {"docker", "", "", "", ""};
  data.accounts[""] = {};
  std::string path = (dir.path() / "nested" / "configuration").string();
  createTOMLFile(data, path);
  EXPECT_EQ(readConfigurationFile(path), data);
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(ConfigurationStore, ReplacingNarrowsAWiderFileAndLeavesNoTemporaryFiles) {
  TempFolder dir;
  std::string path = dir.write("configuration", "version = 1\n");
  ::chmod(path.c_str(), 0644);
  configurationData data;
  data.active = "default";
  data.accounts["default"] = {"venv", "/usr/bin", "e", "d", "t"};
  createTOMLFile(data, path);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(readConfigurationFile(path), data);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ConfigurationStore, ReadsFilesWithoutAccountsAndIgnoresUnknownKeys) {
  TempFolder dir;
  configurationData empty = readConfigurationFile(dir.write("empty", ""));
  EXPECT_EQ(empty.version, 0);
  EXPECT_EQ(empty.active, "");
  EXPECT_TRUE(empty.accounts.empty());

  configurationData data = readConfigurationFile(dir.write("extra", R"(
version = 3
active = "x"
colour = "blue"
[accounts.x]
isolation_mode = "docker"
future_key = 12
)"));
  EXPECT_EQ(data.version, 3);
  EXPECT_EQ(data.active, "x");
  ASSERT_EQ(data.accounts.count("x"), 1u);
  EXPECT_EQ(data.accounts["x"].isolationMode, "docker");
  EXPECT_EQ(data.accounts["x"].ostrelToken, "");
}

TEST(ConfigurationStore, ReportsUnreadableMalformedAndMistypedFiles) {
  TempFolder dir;
  std::string missing = (dir.path() / "configuration").string();
  EXPECT_EQ(errorOf([&] { readConfigurationFile(missing); }),
            "open " + missing + ": no such file or directory");
  fs::create_directory(missing);
  EXPECT_EQ(errorOf([&] { readConfigurationFile(missing); }),
            "read " + missing + ": is a directory");

  struct Case {
    std::string content, expected;
  } cases[] = {
      {"version = 1\nactive = \n", "line 2 (column"},
      {"active = 5\n", "'active' must be a string"},
      {"version = \"1\"\n", "'version' must be an integer"},
      {"accounts = 5\n", "'accounts' must be a table"},
      {"[accounts]\nwork = \"x\"\n", "'accounts.work' must be a table"},
      {"[accounts.work]\nostrel_token = 1\n", "'accounts.work.ostrel_token' must be a string"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("bad", c.content);
    std::string error = errorOf([&] { readConfigurationFile(path); });
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.content << " -> " << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST(ConfigurationStore, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TempFolder dir;
  fs::create_directory(dir.path() / "blocker");
  std::ofstream(dir.path() / "blocker" / "inside") << "kept";
  // Renaming over a non-empty folder fails after the temporary file was fully written.
  EXPECT_THROW(createTOMLFile(configurationData{}, (dir.path() / "blocker").string()),
               ostrel::Error);
  EXPECT_EQ(readFile(dir.path() / "blocker" / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ConfigurationStore, TheLockClearsWhatKilledWritesLeftAndStaysOffMissingFolders) {
  TempFolder dir;
  std::string path = dir.write(".ostrel/configuration", "version = 1\n");
  std::string leftover = dir.write(".ostrel/.configuration.tmp-Xy12Z9", "ostrel_token = \"t\"\n");
  {
    ConfigurationLock lock(path, [] { FAIL() << "nobody else holds it"; });
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(modeOf(path + ".lock"), 0600u);
  }

  std::string elsewhere = (dir.path() / "none" / ".ostrel" / "configuration").string();
  ConfigurationLock nothing(elsewhere);
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}
