// apps: a verified session in; the table or the JSON array of the apps out.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

const char* kAppsRoute = "/api/apps/";
const std::string kFailed = CommandHarness::kUpdateCheckFailed;
// Two apps as served: not in listing order, one without a latest version.
const std::string kApps =
    R"({"count":2,"results":[)"
    R"({"id":7,"short_name":"zeta","full_name":"team.zeta","created_at":"c7",)"
    R"("latest_app_version":{"tag":"v1.0.0","status":"PUBLISHED"}},)"
    R"({"id":5,"short_name":"Beta","full_name":"team.Beta","created_at":"c5"}]})";

// A harness with credentials and the answers of a verified session scripted.
void verifiedSession(CommandHarness& h) {
  h.useEnvironmentCredentials();
  h.answerUpdateCheck();
  h.answerVerify();
}

TEST(AppsCommand, ListsTheAppsOfTheVerifiedAccountInByteOrder) {
  CommandHarness h;
  verifiedSession(h);
  h.transport->on("GET", kAppsRoute).answer(200, kApps);

  ASSERT_EQ(h.run({"apps"}), 0) << h.out.str();

  EXPECT_EQ(h.out.str(), kFailed +
                             "The following apps are connected to your account:\n"
                             "Name | Full name | Latest tag | Status   \n"
                             "Beta | team.Beta |            |          \n"
                             "zeta | team.zeta | v1.0.0     | published\n");
  EXPECT_EQ(h.err.str(), "");
  // The session is proven before the apps are asked for.
  EXPECT_EQ(h.urls(), (std::vector<std::string>{
                          "GET https://system.ostrel.io/api/v1/versions/ostrel-cli/",
                          "GET http://probe.ostrel.io/", "GET https://dev.example.org/api/verify/",
                          "GET https://dev.example.org/api/apps/?limit=100&offset=0"}));
}

TEST(AppsCommand, JsonPutsTheRecordsOnOutputAndTheMessagesOnError) {
  CommandHarness h;
  verifiedSession(h);
  h.transport->on("GET", kAppsRoute).answer(200, kApps);

  ASSERT_EQ(h.run({"apps", "--json"}), 0) << h.err.str();

  EXPECT_EQ(h.out.str(),
            R"([{"id":5,"short_name":"Beta","full_name":"team.Beta","created_at":"c5"},)"
            R"({"id":7,"short_name":"zeta","full_name":"team.zeta","created_at":"c7",)"
            R"("latest_app_version":{"tag":"v1.0.0","status":"PUBLISHED"}}])"
            "\n");
  EXPECT_EQ(h.err.str(), kFailed);
}

TEST(AppsCommand, AFailedListingEndsTheRunOnTheMessagesStream) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string fatal = "Exiting because of an error: could not get registered apps\n";
  const Case cases[] = {
      {{"apps"}, kFailed + fatal, ""},
      {{"apps", "--json"}, "", kFailed + fatal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    CommandHarness h;
    verifiedSession(h);
    h.transport->on("GET", kAppsRoute).answer(404);

    EXPECT_EQ(h.run(c.args), 1);
    EXPECT_EQ(h.out.str(), c.out);
    EXPECT_EQ(h.err.str(), c.err);
  }
}

TEST(AppsCommand, AnOutputThatCannotBeWrittenFailsTheRun) {
  CommandHarness h;
  verifiedSession(h);
  h.transport->on("GET", kAppsRoute).answer(200, kApps);
  h.out.setstate(std::ios::badbit);

  EXPECT_EQ(h.run({"apps"}), 1);
}

}  // namespace
}  // namespace ostrel::testing
