/*
 * Tests how the unittest command line is chosen for the venv and docker runtimes. A test path that
 * names a folder inside the app folder runs with unittest discovery, and any other path is passed
 * on as a module or class name. The fixture creates tests/unit and an empty tests/test_model.py in
 * a fresh app folder before each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "runtime/test_args.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using ostrel::runtime::getTestArgsDocker;
using ostrel::runtime::getTestArgsVenv;

namespace {

class TestArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_ / "tests" / "unit");
    // The empty module gives "tests.test_model" a file with a .py suffix, not a folder.
    std::ofstream(app_ / "tests" / "test_model.py") << "";
  }
  ostrel::testing::TempFolder folder_;
  // Members are initialized in declaration order, so folder_ exists before this reference to its
  // path is bound.
  const fs::path& app_ = folder_.path();
};

struct Case {
  std::string testPath;
  bool discover;
};

TEST_F(TestArgs, DiscoversInFoldersAndNamesEverythingElse) {
  const Case cases[] = {
      {"tests", true},                        // the default: discovery in `tests`
      {"tests.unit", true},                   // nested folder, passed on with its dots
      {"tests.test_model", false},            // a module (the file has a .py suffix)
      {"tests.test_model.TestModel", false},  // a class
      {"missing", false},
      {"tests/unit", true},  // slashes already: still a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testPath);
    // The venv form runs python from venv/bin in the app folder, while the docker form runs plain
    // "python"; the arguments after it are the same.
    auto python = (app_ / "venv" / "bin" / "python").string();
    std::vector<std::string> venvTail =
        c.discover ? std::vector<std::string>{"-m", "unittest", "discover", "-s", c.testPath}
                   : std::vector<std::string>{"-m", "unittest", c.testPath};
    std::vector<std::string> venv{python};
    venv.insert(venv.end(), venvTail.begin(), venvTail.end());
    std::vector<std::string> docker{"python"};
    docker.insert(docker.end(), venvTail.begin(), venvTail.end());
    EXPECT_EQ(getTestArgsVenv(app_, c.testPath), venv);
    EXPECT_EQ(getTestArgsDocker(app_, c.testPath), docker);
  }
}

TEST_F(TestArgs, DecidesInsideTheAppFolderNotTheWorkingDirectory) {
  // The working directory has no `tests`; the app folder has.
  auto previous = fs::current_path();
  // Moving to the root folder, where there is no tests folder, shows the folder test is made
  // against the app folder. EXPECT does not abort, so the working directory is always restored
  // below.
  fs::current_path("/");
  EXPECT_EQ(getTestArgsDocker(app_, "tests"),
            (std::vector<std::string>{"python", "-m", "unittest", "discover", "-s", "tests"}));
  fs::current_path(previous);
}

}  // namespace
