/*
 * Tests the runtime readers for the app's TOML settings file and for the SDK version pin in
 * requirements.txt, plus the three-way existence check. The settings tests cover defaults, the
 * exact set of accepted Python versions, decoding errors that name the file and line, and a folder
 * in place of the file. The pin tests cover how a pin line is matched and cut, the reader's
 * line-length limit and file errors. Tests that depend on permissions are skipped when run as
 * root, because root bypasses file modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "runtime/app_config.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;

namespace {

using ostrel::testing::errorOf;
using ostrel::testing::TempFolder;

// Exact error for a well-typed string that is not one of the listed versions.
const char* kBadVersion = "Configured Python version should be one of: '3.7', '3.8', '3.9', '3.10'";

}  // namespace

TEST(RuntimeAppConfig, PythonVersionTable) {
  struct Case {
    const char* content;
    const char* version;  // expected PythonVersion, or nullptr when an error is expected
    const char* error;    // expected exact error, or "" for any decoding error
  };
  // A missing or empty python_version gives 3.7; only the exact strings are accepted, so a
  // trailing space or a bare major version fails, and non-string values fail while decoding.
  const Case cases[] = {
      {"app_type = 'simple'\n", "3.7", nullptr},
      {"python_version = \"\"\n", "3.7", nullptr},
      {"python_version = \"3.8\"\nwelcome_text = \"hi\"\n", "3.8", nullptr},
      {"python_version = '3.10'\n", "3.10", nullptr},
      {"python_version = \"3.11\"\n", nullptr, kBadVersion},
      {"python_version = \"3.10 \"\n", nullptr, kBadVersion},
      {"python_version = \"3\"\n", nullptr, kBadVersion},
      {"python_version = 3.8\n", nullptr, ""},
      {"welcome_text = 1\npython_version = \"3.8\"\n", nullptr, ""},
      {"python_version = \n", nullptr, ""},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    std::string path = dir.write("ostrel.config.toml", c.content);
    SCOPED_TRACE(c.content);
    if (c.version != nullptr) {
      EXPECT_EQ(readOstrelConfigFile(path).PythonVersion, c.version);
      continue;
    }
    std::string error = errorOf([&] { readOstrelConfigFile(path); });
    ASSERT_FALSE(error.empty());
    // An empty expected error only requires that the failure is not the version-list error, so a
    // decoding failure cannot pass as a version rejection.
    if (*c.error != '\0') {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_NE(error, kBadVersion);
    }
  }
}

TEST(RuntimeAppConfig, SettingsErrorsNameTheFileAndLine) {
  TempFolder dir;
  struct Case {
    const char* content;
    const char* error;  // after "toml: <path>: "
  };
  const Case cases[] = {
      {"welcome_text = \"hi\"\npython_version = \n", "line 2: "},
      {"\npython_version = 3.8\n",
       "line 2: cannot decode float of key 'python_version' into a string"},
      {"welcome_text = [1]\n", "line 1: cannot decode array of key 'welcome_text' into a string"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("ostrel.config.toml", c.content);
    std::string error = errorOf([&] { readOstrelConfigFile(path); });
    // rfind with position 0 is a prefix test; only the file and line are required, and no column
    // may appear.
    EXPECT_EQ(error.rfind("toml: " + path + ": " + c.error, 0), 0u) << error;
    EXPECT_EQ(error.find("column"), std::string::npos) << error;
  }
}

TEST(RuntimeAppConfig, SettingsFileThatIsAFolderIsAnError) {
  // A folder in the file's place must not read as an empty file, which would give the defaults.
  TempFolder dir;
  fs::create_directory(dir.path() / "ostrel.config.toml");
  std::string path = (dir.path() / "ostrel.config.toml").string();
  // Reading the folder must fail with a read error instead of returning the defaults.
  EXPECT_EQ(errorOf([&] { readOstrelConfigFile(path); }), "read " + path + ": is a directory");
}

TEST(RuntimeAppConfig, MissingSettingsFileGivesDefaults) {
  TempFolder dir;
  // A missing settings file is not an error: every field takes its default.
  ostrelConfig config = readOstrelConfigFile((dir.path() / "ostrel.config.toml").string());
  EXPECT_EQ(config.PythonVersion, "3.7");
  EXPECT_EQ(config.WelcomeText, "");
}

TEST(RuntimeAppConfig, SettingsReaderKeepsWelcomeText) {
  TempFolder dir;
  auto config = readOstrelConfigFile(
      dir.write("ostrel.config.toml", "welcome_text = \"Hello\"\npython_version = \"3.9\"\n"));
  EXPECT_EQ(config.WelcomeText, "Hello");
  EXPECT_EQ(config.PythonVersion, "3.9");
}

TEST(RuntimeAppConfig, SDKPinTable) {
  const char* kNoPin = "no ostrel version found in requirements. Use `# ostrel==x.x.x`";
  struct Case {
    std::string content;
    std::string expected;  // the version, or the error text
  };
  // Matching needs "ostrel==" on the line, with or without the comment sign, and the first such
  // line wins; the value is the text between the first and the second "==", with a CR stripped, so
  // trailing comments or other text stay in it.
  const Case cases[] = {
      {"# ostrel==14.1.0\n", "14.1.0"},
      {"ostrel==12.1.0\nrequests\n# ostrel==13.0.0\n", "12.1.0"},
      {"# ostrel==13.0.0  # pinned\n", "13.0.0  # pinned"},
      {"# ostrel==13.0.0\r\nnumpy\r\n", "13.0.0"},
      {"numpy==1.0 # ostrel==2.0\n", "1.0 # ostrel"},
      {"# ostrel==1.2.3==4\n", "1.2.3"},
      {"# ostrel==9.9.9", "9.9.9"},
      {"ostrel-connector==5.2.0\nostrel>=13\n", kNoPin},
      {"", kNoPin},
      // A line longer than the reader's 64 KiB buffer ends the reading there.
      {std::string(70000, 'x') + "\n# ostrel==1.0.0\n", kNoPin},
      {std::string(65535, 'x') + "\n# ostrel==1.0.0\n", "1.0.0"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    std::string path = dir.write("requirements.txt", c.content);
    SCOPED_TRACE(c.content.substr(0, 60));
    std::string got;
    // got stays empty when getSDKVersion throws, so the comparison uses the error text in that
    // case.
    std::string error = errorOf([&] { got = getSDKVersion(path); });
    EXPECT_EQ(error.empty() ? got : error, c.expected);
  }
}

TEST(RuntimeAppConfig, SDKPinFileErrors) {
  TempFolder dir;
  EXPECT_EQ(errorOf([&] { getSDKVersion((dir.path() / "requirements.txt").string()); }),
            "no requirements.txt file");
  // Root can read a file with no permissions, so this check is only meaningful for other users.
  if (::geteuid() != 0) {
    std::string path = dir.write("requirements.txt", "# ostrel==1.0.0\n");
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(errorOf([&] { getSDKVersion(path); }), "cannot open requirements.txt");
  }
}

// exists tells apart present, absent and could-not-check: missing reports false with no error, and
// existsOrThrow returns false rather than throwing for it.
TEST(RuntimeAppConfig, ExistsIsThreeWay) {
  TempFolder dir;
  dir.write("file", "");
  EXPECT_TRUE(exists((dir.path() / "file").string()).exists);
  EXPECT_EQ(exists((dir.path() / "file").string()).error, "");
  auto missing = exists((dir.path() / "missing").string());
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.error, "");
  EXPECT_FALSE(existsOrThrow((dir.path() / "missing").string()));

  // Nothing can be below a file: absent, like a missing path.
  auto underFile = exists((dir.path() / "file" / "x").string());
  // A path below a regular file is treated as absent, with no error.
  EXPECT_FALSE(underFile.exists);
  EXPECT_EQ(underFile.error, "");
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "locked");
    dir.write("locked/inner", "");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    std::string inner = (dir.path() / "locked" / "inner").string();
    auto denied = exists(inner);
    // Permissions are restored right after the call, so the locked folder does not stay unreadable
    // while the result is checked.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    // Permission denied reports the path as existing, together with the stat error.
    EXPECT_TRUE(denied.exists);
    EXPECT_EQ(denied.error, "stat " + inner + ": permission denied");
  }
}
