// describe: a verified session and an app name in; the table or the JSON array of the app's
// latest versions out.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

// Checks describe: it looks the app up by short name to get its id, then fetches the latest ten
// versions and prints them as a table or, with --json, as a JSON array. sessionWithBridge scripts
// the verified session and the lookup answer for app 5, so each test adds only the versions route.
// An unknown name ends the run before the versions are asked for. A wrong argument count ends it
// before any request.
const char* kAppsRoute = "/api/apps/";
// The 5 must match the id in kBridge, because the versions route is built from the id the lookup
// returns.
const char* kVersionsRoute = "/api/apps/5/app_versions/";
const std::string kFailed = CommandHarness::kUpdateCheckFailed;
const std::string kBridge =
    R"({"count":1,"results":[{"id":5,"short_name":"bridge","full_name":"team.bridge"}]})";
// The newest first: a pipeline's version still publishing, then a person's.
const std::string kVersions =
    R"({"count":2,"results":[)"
    R"({"id":42,"app_id":5,"tag":"v2","status":"PUBLISHING","created_at":"2026-02-01T10:00:00Z",)"
    R"("created_by_type":"Pipeline"},)"
    R"({"id":41,"app_id":5,"tag":"v1","status":"PUBLISHED","created_at":"2026-01-01T10:00:00Z",)"
    R"("created_by_type":"User","created_by_instance":)"
    R"({"id":1,"first_name":"Dee","last_name":"Veloper","email":"d@x"}}]})";

// A harness with credentials, a verified session and app `bridge` (id 5) scripted.
void sessionWithBridge(CommandHarness& h) {
  h.useEnvironmentCredentials();
  h.answerUpdateCheck();
  h.answerVerify();
  h.transport->on("GET", kAppsRoute).answer(200, kBridge);
}

TEST(DescribeCommand, ShowsTheLatestTenVersionsOfTheNamedApp) {
  CommandHarness h;
  sessionWithBridge(h);
  h.transport->on("GET", kVersionsRoute).answer(200, kVersions);

  ASSERT_EQ(h.run({"describe", "bridge"}), 0) << h.out.str();

  // The status is lowercased, and the author is first name and last name, left blank for the
  // pipeline version that has no created_by_instance. Rows keep the served order, newest first.
  EXPECT_EQ(h.out.str(), kFailed +
                             "the latest published versions for 'bridge':\n"
                             "Tag | Status     | Author      | Created at          \n"
                             "v2  | publishing |             | 2026-02-01T10:00:00Z\n"
                             "v1  | published  | Dee Veloper | 2026-01-01T10:00:00Z\n");
  EXPECT_EQ(h.transport->only("GET", kAppsRoute).url,
            "https://dev.example.org/api/apps/?short_name=bridge");
  // A single page with limit 10 and offset 0 is asked for, which gives the "latest ten".
  EXPECT_EQ(h.transport->only("GET", kVersionsRoute).url,
            "https://dev.example.org/api/apps/5/app_versions/?limit=10&offset=0");
}

TEST(DescribeCommand, JsonPutsTheVersionsOnOutputAndTheMessagesOnError) {
  CommandHarness h;
  sessionWithBridge(h);
  h.transport->on("GET", kVersionsRoute)
      .answer(200, R"({"count":1,"results":[{"id":41,"app_id":5,"tag":"v1"}]})");

  ASSERT_EQ(h.run({"describe", "bridge", "--json"}), 0) << h.err.str();

  // Missing fields come out as empty strings and an empty progress list, so every record has the
  // same keys.
  EXPECT_EQ(h.out.str(),
            R"([{"id":41,"app_id":5,"tag":"v1","status":"","python_version":"",)"
            R"("connector_version":"","created_at":"","created_by_type":"","progress":[]}])"
            "\n");
  EXPECT_EQ(h.err.str(), kFailed);
}

TEST(DescribeCommand, AnUnknownNameEndsTheRunBeforeTheVersionsAreAskedFor) {
  CommandHarness h;
  h.useEnvironmentCredentials();
  h.answerUpdateCheck();
  h.answerVerify();
  // An empty result list for the name counts as "not present" and stops the run.
  h.transport->on("GET", kAppsRoute).answer(200, R"({"count":0,"results":[]})");

  EXPECT_EQ(h.run({"describe", "nope"}), 1);

  EXPECT_EQ(h.out.str(), kFailed +
                             "Exiting because of an error: App 'nope' not present in connected "
                             "apps, use the 'apps' command to find out which apps are connected "
                             "to your account\n");
}

TEST(DescribeCommand, WithoutExactlyOneNameNothingIsAsked) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"describe"}, std::vector<std::string>{"describe", "a", "b"}}) {
    CommandHarness h;
    EXPECT_EQ(h.run(args), 1);
    // The count in the message is args.size() - 1 because "describe" itself is in args, so the two
    // cases give 0 and 2.
    EXPECT_NE(h.out.str().find("accepts 1 arg(s), received " + std::to_string(args.size() - 1)),
              std::string::npos)
        << h.out.str();
    EXPECT_TRUE(h.transport->requests.empty());
  }
}

}  // namespace
}  // namespace ostrel::testing
