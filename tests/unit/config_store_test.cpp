#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/store.hpp"
#include "error.hpp"

namespace fs = std::filesystem;
using namespace ostrel::config;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "store-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path / name, std::ios::binary) << content;
    return (path / name).string();
  }
};

std::string readError(const std::string& path) {
  try {
    readConfigurationFile(path);
  } catch (const ostrel::Error& e) {
    return e.what();
  }
  return "";
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST(ConfigurationStore, RoundTripsAwkwardValuesAndNames) {
  TempDir dir;
  configurationData data;
  data.version = 1;
  data.active = "my.account";
  data.accounts["my.account"] = {"venv", "/opt/py \"3\"", "env\nhost", "ü@example.test",
                                 std::string("tok\\en\t\x01\x7f", 10)};
  data.accounts["default"] = {"docker", "", "", "", ""};
  data.accounts[""] = {};
  std::string path = (dir.path / "nested" / "configuration").string();
  createTOMLFile(data, path);
  EXPECT_EQ(readConfigurationFile(path), data);
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(ConfigurationStore, ReplacingNarrowsAWiderFileAndLeavesNoTemporaryFiles) {
  TempDir dir;
  std::string path = dir.write("configuration", "version = 1\n");
  ::chmod(path.c_str(), 0644);
  configurationData data;
  data.active = "default";
  data.accounts["default"] = {"venv", "/usr/bin", "e", "d", "t"};
  createTOMLFile(data, path);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(readConfigurationFile(path), data);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ConfigurationStore, ReadsFilesWithoutAccountsAndIgnoresUnknownKeys) {
  TempDir dir;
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
  TempDir dir;
  std::string missing = (dir.path / "configuration").string();
  EXPECT_EQ(readError(missing), "open " + missing + ": no such file or directory");
  fs::create_directory(missing);
  EXPECT_EQ(readError(missing), "read " + missing + ": is a directory");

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
    std::string error = readError(path);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.content << " -> " << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST(ConfigurationStore, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.path / "blocker");
  std::ofstream(dir.path / "blocker" / "inside") << "kept";
  // Renaming over a non-empty folder fails after the temporary file was fully written.
  EXPECT_THROW(createTOMLFile(configurationData{}, (dir.path / "blocker").string()), ostrel::Error);
  EXPECT_EQ(contentOf(dir.path / "blocker" / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
