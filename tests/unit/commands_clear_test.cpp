// clear: a verified session in; the manifest reset request and its outcome out.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

// Checks that clear, after a verified session, posts the credentials to the manifest reset route
// and turns the reply status into a success or error line. A run without credentials stops after
// the update check.
const char* kResetRoute = "/api/manifest/reset/";
const std::string kFailed = CommandHarness::kUpdateCheckFailed;

TEST(ClearCommand, PostsTheCredentialsAndReportsTheOutcome) {
  struct Case {
    long status;
    int exitStatus;
    std::string lastLine;
  };
  // Status 204 is the only success; 403 and 404 each end the run with their own message.
  const Case cases[] = {
      {204, 0, "Successfully cleared entities and entity types"},
      {403, 1, "Exiting because of an error: provided credentials are not correct"},
      {404, 1,
       "Exiting because of an error: no environment found for the developer defined in "
       "credentials file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CommandHarness h;
    h.useEnvironmentCredentials();
    h.answerUpdateCheck();
    h.answerVerify();
    h.transport->on("POST", kResetRoute).answer(c.status);

    EXPECT_EQ(h.run({"clear"}), c.exitStatus);

    EXPECT_EQ(h.out.str(), kFailed + c.lastLine + "\n");
    // only() picks the single POST to the reset route; its JSON body carries the environment
    // credentials under these two keys.
    EXPECT_EQ(h.transport->only("POST", kResetRoute).body,
              R"({"ostrel_dev":"ann@example.org","ostrel_token":"secret-token"})");
  }
}

TEST(ClearCommand, WithoutCredentialsOnlyTheUpdateCheckIsAsked) {
  CommandHarness h;
  h.answerUpdateCheck();

  EXPECT_EQ(h.run({"clear"}), 1);

  EXPECT_EQ(h.out.str(), kFailed +
                             "Exiting because of an error: could not authenticate: environment not "
                             "defined. For development: set with the 'configure' command; For CI "
                             "or remote development: set environment variable\n");
  // The one request is the update check: no verify and no reset request are sent.
  EXPECT_EQ(h.transport->requests.size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
