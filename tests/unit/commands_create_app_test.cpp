// create-app: flags and the latest SDK version in; the app folder in the current folder out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Checks that create-app fetches the latest stable SDK version and pins it as a comment on the
// first line of the new app's requirements file. The app goes in a named folder, or in the current
// folder itself for ".". Flag errors end the run before any request, and a failed version lookup
// leaves the working folder empty.
const char* kSdkRoute = "/api/v1/versions/ostrel/";
const std::string kFailed = CommandHarness::kUpdateCheckFailed;
const std::string kFatal = "Exiting because of an error: ";

// Returns an empty string when the file is missing or empty, so a missing file fails the
// comparison instead of throwing.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(CreateAppCommand, CreatesTheTemplateWithTheLatestSdkPinned) {
  struct Case {
    std::string name;
    fs::path folder;  // below the current folder
    std::string done;
  };
  // "." writes into the working folder itself, and its message leaves out the name.
  const Case cases[] = {
      {"bridge", "bridge",
       "Successfully created app with name 'bridge' in the current working directory.\n"},
      {".", ".", "Successfully created app in the current working directory.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    h.answerUpdateCheck();
    h.transport->on("GET", kSdkRoute).answer(200, R"({"latest_stable":"14.1.0"})");

    ASSERT_EQ(h.run({"create-app", c.name}), 0) << h.out.str();

    EXPECT_EQ(h.out.str(), kFailed + c.done);
    const fs::path app = h.work.path() / c.folder;
    EXPECT_EQ(firstLine(app / "requirements.txt"), "# ostrel==14.1.0");
    EXPECT_TRUE(fs::exists(app / "app.py"));
  }
}

TEST(CreateAppCommand, FlagErrorsComeBeforeAnyRequestOrFolder) {
  // One harness serves both cases; output is cleared before each run so every message is compared
  // on its own, while requests and folder are checked once to cover both runs.
  CommandHarness harness;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--app-type", "Tree"}, "--app-type flag must be one of ('tree', 'simple')"},
      {{"--demo", "--app-type", "tree"},
       "--app-type cannot be used in combination with --demo flag"},
  };
  for (const auto& [flags, error] : cases) {
    SCOPED_TRACE(error);
    std::vector<std::string> args{"create-app", "bridge"};
    args.insert(args.end(), flags.begin(), flags.end());
    harness.out.str("");

    EXPECT_EQ(harness.run(args), 1);

    EXPECT_EQ(harness.out.str(), kFatal + error + "\n");
  }
  EXPECT_TRUE(harness.transport->requests.empty());
  EXPECT_TRUE(fs::is_empty(harness.work.path()));
}

TEST(CreateAppCommand, AFailingServiceLeavesNothingBehind) {
  CommandHarness harness;
  harness.answerUpdateCheck();
  harness.transport->on("GET", kSdkRoute).answer(404);

  EXPECT_EQ(harness.run({"create-app", "bridge"}), 1);

  EXPECT_EQ(harness.out.str(), kFailed + kFatal + "could not get latest SDK version\n");
  EXPECT_TRUE(fs::is_empty(harness.work.path()));
}

}  // namespace
}  // namespace ostrel::testing
