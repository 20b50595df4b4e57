/*
 * Checks mergeConfiguration, which folds a legacy credentials file and a legacy configuration
 * file, both keyed by profile sections, into the one configuration file with accounts, prints the
 * INFO lines of migrationOutput and deletes the credentials file. It acts only when both files
 * exist and the configuration still has the legacy shape; otherwise it prints nothing and touches
 * neither file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/migration.hpp"
#include "config/store.hpp"
#include "error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::config;

namespace {

// Both legacy file paths inside one temporary folder; write truncates and refills a file through
// an ofstream.
struct LegacyFolder : ostrel::testing::TempFolder {
  std::string credentials = (path() / "credentials").string();
  std::string configuration = (path() / "configuration").string();
  static void write(const std::string& file, const std::string& content) {
    std::ofstream(file) << content;
  }
};

// The exact output of one migration, ending with an empty line.
const char* migrationOutput =
    "INFO: From now on the cli works with a single configuration file instead of both a "
    "credentials file and a configuration file\n"
    "INFO: The credentials file is found on your machine. Its content will be copied to the "
    "configuration file.\n"
    "INFO: \n"
    "INFO: The contents of the credentials file have been successfully copied to the "
    "configuration file.\n"
    "INFO: You can find the file in the '.ostrel' folder in the user home directory.\n"
    "INFO: \n"
    "INFO: The credentials file has successfully been deleted.\n"
    "\n";

}  // namespace

TEST(Migration, CarriesEveryProfileOverOnce) {
  LegacyFolder dir;
  dir.write(dir.configuration,
            "[default]\nisolation_mode = \"docker\"\npython_path = \"/usr/bin\"\n"
            "[other]\nisolation_mode = \"venv\"\n[\"settings only\"]\n");
  // Profiles found in only one file still become accounts: "ci" has only credentials and "settings
  // only" only settings.
  dir.write(dir.credentials,
            "[default]\nostrel_environment = \"dev.example.test\"\nostrel_dev = \"me@x.test\"\n"
            "ostrel_token = \"secret\"\n[other]\nostrel_token = \"kept\"\n"
            "[ci]\nostrel_environment = \"ci.example.test\"\nostrel_token = \"t2\"\n");
  std::ostringstream out;
  mergeConfiguration(dir.credentials, dir.configuration, out);
  EXPECT_EQ(out.str(), migrationOutput);
  EXPECT_FALSE(fs::exists(dir.credentials));

  configurationData expected;
  expected.version = 1;
  expected.active = "default";
  // Fields run mode, Python path, host, developer, token; the legacy key ostrel_environment lands
  // in the host field.
  expected.accounts["default"] = {"docker", "/usr/bin", "dev.example.test", "me@x.test", "secret"};
  expected.accounts["other"] = {"venv", "", "", "", "kept"};
  expected.accounts["ci"] = {"", "", "ci.example.test", "", "t2"};
  expected.accounts["settings only"] = {};
  EXPECT_EQ(readConfigurationFile(dir.configuration), expected);

  std::ostringstream again;
  // The credentials file is gone, so a second run finds only one legacy file and prints nothing.
  mergeConfiguration(dir.credentials, dir.configuration, again);
  EXPECT_EQ(again.str(), "");
}

TEST(Migration, MissingProfilesAndKeysBecomeEmptyText) {
  LegacyFolder dir;
  // An empty configuration file still counts as legacy, and a profile missing a key gets empty
  // text.
  dir.write(dir.configuration, "");
  dir.write(dir.credentials, "[default]\nostrel_dev = \"me@x.test\"\n");
  std::ostringstream out;
  mergeConfiguration(dir.credentials, dir.configuration, out);
  configurationData data = readConfigurationFile(dir.configuration);
  ASSERT_EQ(data.accounts.size(), 1u);
  EXPECT_EQ(data.accounts["default"], (configurationAccount{"", "", "", "me@x.test", ""}));
}

TEST(Migration, DoesNothingUnlessBothLegacyFilesExist) {
  LegacyFolder dir;
  dir.write(dir.credentials, "[default]\nostrel_token = \"t\"\n");
  std::ostringstream out;
  mergeConfiguration(dir.credentials, dir.configuration, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(fs::exists(dir.credentials));
  // Without a legacy configuration file, none is created.
  EXPECT_FALSE(fs::exists(dir.configuration));
}

TEST(Migration, LeavesAStaleCredentialsFileBesideAConfigurationThatIsNotLegacy) {
  // Files already converted (with version, active or accounts), unparseable text, and a top-level
  // key beside profile sections are not legacy: the merge prints nothing, keeps the credentials
  // file and leaves the configuration byte for byte.
  const std::string cases[] = {
      "version = 1\nactive = \"default\"\n\n[accounts]\n",
      "[accounts]\n  [accounts.default]\n    ostrel_token = \"t\"\n",
      "active = \"work\"\n",
      "not toml at all [\n",
      "loose = \"value\"\n[default]\n",
  };
  for (const std::string& configuration : cases) {
    SCOPED_TRACE(configuration);
    LegacyFolder dir;
    dir.write(dir.configuration, configuration);
    dir.write(dir.credentials, "[default]\nostrel_token = \"t\"\n");
    std::ostringstream out;
    mergeConfiguration(dir.credentials, dir.configuration, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(fs::exists(dir.credentials));
    std::ifstream in(dir.configuration);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), configuration);
  }
}
