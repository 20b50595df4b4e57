// apps: a verified session in; the table or the JSON array of the apps out.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

// Runs the apps command through CommandHarness against scripted platform answers and checks what
// reaches the output and error streams and the exit status. Each test first scripts a verified
// session, then the apps route. In table mode the messages and the table go to output. With --json
// the records alone go to output and the messages move to the error stream. cappedPage plays a
// paging platform, so a test can check the offsets the client asks for and the error when the
// pages hold fewer apps than the announced count.
const char* kAppsRoute = "/api/apps/";
// Every run here begins its messages with this line, so each expected stream is built as kFailed
// plus the command's own lines.
const std::string kFailed = CommandHarness::kUpdateCheckFailed;
// Two apps as served: not in listing order, one without a latest version.
const std::string kApps =
    R"({"count":2,"results":[)"
    R"({"id":7,"short_name":"zeta","full_name":"team.zeta","created_at":"c7",)"
    R"("latest_app_version":{"tag":"v1.0.0","status":"PUBLISHED"}},)"
    R"({"id":5,"short_name":"Beta","full_name":"team.Beta","created_at":"c5"}]})";

// A harness with credentials and the answers of a verified session scripted.
void verifiedSession(CommandHarness& h) {
  // The first test's URL check shows that these answers lead to the version, probe and verify
  // requests, all made before the apps request.
  h.useEnvironmentCredentials();
  h.answerUpdateCheck();
  h.answerVerify();
}

TEST(AppsCommand, ListsTheAppsOfTheVerifiedAccountInByteOrder) {
  CommandHarness h;
  verifiedSession(h);
  h.transport->on("GET", kAppsRoute).answer(200, kApps);

  ASSERT_EQ(h.run({"apps"}), 0) << h.out.str();

  // Rows are sorted by byte order, so "Beta" (uppercase B) comes before "zeta". Each column is
  // padded to its widest cell, for example Status to the 9 characters of "published". The status
  // is lowercased, and an app without a latest version gets blank cells.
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

  // In JSON mode the messages are on the error stream, so that is what gets printed on failure.
  ASSERT_EQ(h.run({"apps", "--json"}), 0) << h.err.str();

  // The records are in the same byte order as the table, with each record's fields as served; the
  // record without latest_app_version stays without it.
  EXPECT_EQ(h.out.str(),
            R"([{"id":5,"short_name":"Beta","full_name":"team.Beta","created_at":"c5"},)"
            R"({"id":7,"short_name":"zeta","full_name":"team.zeta","created_at":"c7",)"
            R"("latest_app_version":{"tag":"v1.0.0","status":"PUBLISHED"}}])"
            "\n");
  // Only the update check line is on the error stream; the table heading is not written in JSON
  // mode.
  EXPECT_EQ(h.err.str(), kFailed);
}

TEST(AppsCommand, AFailedListingEndsTheRunOnTheMessagesStream) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string fatal = "Exiting because of an error: could not get registered apps\n";
  // The same 404 puts the fatal line on output in table mode and on the error stream in JSON mode,
  // where output stays empty.
  const Case cases[] = {
      {{"apps"}, kFailed + fatal, ""},
      {{"apps", "--json"}, "", kFailed + fatal},
  };
  for (const Case& c : cases) {
    // The argument count, 1 or 2, tells the two cases apart in a failure report.
    SCOPED_TRACE(c.args.size());
    CommandHarness h;
    verifiedSession(h);
    h.transport->on("GET", kAppsRoute).answer(404);

    EXPECT_EQ(h.run(c.args), 1);
    EXPECT_EQ(h.out.str(), c.out);
    EXPECT_EQ(h.err.str(), c.err);
  }
}

// A platform that announces `count` apps, serves at most `pageCap` per page whatever the limit
// asks, and has only the first `served` of them to send.
std::string cappedPage(const platform::Request& request, int count, int pageCap, int served) {
  // The offset is read from the URL text after "offset="; stoi stops at the first non-digit, so
  // any later parameter is ignored.
  const std::string key = "offset=";
  const int offset = std::stoi(request.url.substr(request.url.find(key) + key.size()));
  std::string results;
  // With count 150, cap 50 and served 100: offset 0 gives ids 0..49, offset 50 gives 50..99, and
  // offset 100 gives an empty result list.
  for (int id = offset; id < std::min(offset + pageCap, served); ++id) {
    if (!results.empty()) results += ",";
    results +=
        fmt::format(R"({{"id":{},"short_name":"app{:03}","full_name":"t.app{:03}"}})", id, id, id);
  }
  // The announced count stays 150 even when the result list is empty.
  return fmt::format(R"({{"count":{},"results":[{}]}})", count, results);
}

TEST(AppsCommand, SmallPagesAreReadWholeAndAShortListIsAnError) {
  struct Case {
    const char* name;
    int served;
    int status;
    // For example, 3 + 150 is the update check line, the heading, the column header and one row
    // per app.
    size_t lines;  // of output: the update check's, then the table or the error
    std::string last;
  };
  const Case cases[] = {
      {"all apps served", 150, 0, 3 + 150, "app149 | t.app149  |            |       "},
      {"the pages end early", 100, 1, 2,
       "Exiting because of an error: could not get registered apps: the platform announces 150 "
       "apps, but its pages ended after 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    verifiedSession(h);
    // One responder is registered for each page request; the assertion below requires exactly
    // three requests.
    for (int i = 0; i < 3; ++i) {
      h.transport->on("GET", kAppsRoute).respond([&c](const platform::Request& request) {
        return platform::Response{200, cappedPage(request, 150, 50, c.served)};
      });
    }

    EXPECT_EQ(h.run({"apps"}), c.status);

    std::vector<std::string> lines;
    std::istringstream text(h.out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(lines.size(), c.lines);
    const auto pages = h.transport->sent("GET", kAppsRoute);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
      // The offsets step by 50 although the limit asks for 100, so the client advances by the
      // records it actually received rather than by the limit.
      EXPECT_EQ(pages[i].url,
                fmt::format("https://dev.example.org/api/apps/?limit=100&offset={}", i * 50));
    }
  }
}

TEST(AppsCommand, AnOutputThatCannotBeWrittenFailsTheRun) {
  CommandHarness h;
  verifiedSession(h);
  h.transport->on("GET", kAppsRoute).answer(200, kApps);
  // With badbit set every write to output fails, and the run must report this with status 1
  // instead of 0.
  h.out.setstate(std::ios::badbit);

  EXPECT_EQ(h.run({"apps"}), 1);
}

}  // namespace
}  // namespace ostrel::testing
