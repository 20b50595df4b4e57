// version: the build's version out, after the update check unless the user turned it off.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

const std::string kFailed = CommandHarness::kUpdateCheckFailed;

TEST(VersionCommand, PrintsTheVersionAfterTheUpdateCheck) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // These tests run an unreleased build.
  const Case cases[] = {
      {{"version"}, kFailed + "Version: unreleased\n", ""},
      {{"version", "--json"}, "{\"version\":\"\"}\n", kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    CommandHarness h;
    h.answerUpdateCheck();

    ASSERT_EQ(h.run(c.args), 0);

    EXPECT_EQ(h.out.str(), c.out);
    EXPECT_EQ(h.err.str(), c.err);
    EXPECT_EQ(
        h.urls(),
        (std::vector<std::string>{"GET https://system.ostrel.io/api/v1/versions/ostrel-cli/"}));
  }
}

TEST(VersionCommand, TheOptOutLeavesTheServiceAlone) {
  CommandHarness h;
  h.env["OSTREL_NO_UPDATE_NOTIFIER"] = "1";

  ASSERT_EQ(h.run({"version"}), 0);

  EXPECT_EQ(h.out.str(), "Version: unreleased\n");
  EXPECT_TRUE(h.transport->requests.empty());
}

}  // namespace
}  // namespace ostrel::testing
