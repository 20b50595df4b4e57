/*
 * Drives the platform resource calls against a scripted fake transport. Each `on(method, path)`
 * route answers its queued responses in order, matched by path with the query ignored. Afterwards
 * `sent`, `only` and `exhausted` show what went out and whether every scripted answer was used.
 * The tests pin down several behaviours: paging of the apps list and the limits that keep it
 * finite; lookup of one app by name; the two-step publish (a POST to the platform, then a PUT of
 * the archive to the returned storage URL); and the exact error text for refused, undecodable, or
 * sent-but-unanswered requests.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "error.hpp"
#include "platform/resources.hpp"
#include "platform_fake_transport.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;

using testing::FakeClient;
using testing::header;
using Route = testing::FakeTransport::Route;

// Route keys are paths only; the full URLs, queries included, are checked through the recorded
// requests.
const char* kApps = "/api/apps/";
const char* kPublish = "/api/apps/5/publish/";
const char* kUpload = "/upload/41";
const char* kVersions = "/api/apps/5/app_versions/";
const char* kReset = "/api/manifest/reset/";

// The doubled braces are fmt escapes. For example, `appJson(4, "x")` gives
// `{"id":4,"short_name":"x","full_name":"team.x"}`.
std::string appJson(int64_t id, const std::string& shortName) {
  return fmt::format(R"({{"id":{},"short_name":"{}","full_name":"team.{}"}})", id, shortName,
                     shortName);
}

// Builds one page of the apps list: the announced `count`, then `n` apps with consecutive ids from
// `firstId`, and a `next` link only when one is given. For example, `page(250, 100, 2)` holds ids
// 100 and 101 under a count of 250.
std::string page(int64_t count, int64_t firstId, int n, const std::string& next = "") {
  std::string results;
  for (int i = 0; i < n; ++i) {
    if (i > 0) results += ",";
    results += appJson(firstId + i, fmt::format("app{}", firstId + i));
  }
  const std::string link = next.empty() ? "" : fmt::format(R"("next":"{}",)", next);
  return fmt::format(R"({{"count":{},{}"results":[{}]}})", count, link, results);
}

TEST(GetApps, PagesThroughAllAppsByHundreds) {
  FakeClient fake;
  // The three answers are consumed in order, one per request. Asking for a fourth page would find
  // no stub.
  fake.transport->on("GET", kApps)
      .answer(200, page(250, 0, 100))
      .answer(200, page(250, 100, 100))
      .answer(200, page(250, 200, 50));
  const auto apps = getApps(fake.api());
  EXPECT_EQ(apps.size(), 250u);
  const auto sent = fake.transport->sent("GET", kApps);
  ASSERT_EQ(sent.size(), 3u);
  // Each request moves the offset on by the limit of 100 until the 250 announced apps are
  // gathered.
  const char* offsets[] = {"0", "100", "200"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].url,
              fmt::format("https://dev.example.test/api/apps/?limit=100&offset={}", offsets[i]));
  }
}

TEST(GetApps, AlwaysTerminatesAndNeverEndsShortOfTheCount) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    size_t apps;
    std::string error;  // instead of the apps
  };
  // The common prefix of the errors raised when the pages run out or repeat before the announced
  // count is reached.
  const std::string fewer = "could not get registered apps: the platform announces ";
  // Per case: a shrinking count ends the list once the gathered entries reach it (200 against
  // 150). A missing count gives no apps after one request. A page that adds no new id, or that
  // repeats the previous `next` link, ends the list with the "repeat" error. Entries are counted
  // as received: ids 0–99 and then 50–149 yield 200, duplicates included. A `next` that is not a
  // string is ignored.
  const Case cases[] = {
      {"no apps", {R"({"count":0,"results":[]})"}, 0, ""},
      {"empty page before count is reached",
       {page(250, 0, 100), page(250, 0, 0)},
       0,
       fewer + "250 apps, but its pages ended after 100"},
      {"count shrinks between pages", {page(250, 0, 100), page(150, 100, 100)}, 200, ""},
      {"count grows between pages",
       {page(150, 0, 100), page(300, 100, 100), page(300, 200, 100)},
       300,
       ""},
      {"count missing", {R"({"results":[{"id":1}]})"}, 0, ""},
      // A server that never ends its list: pages that bring nothing new end it.
      {"the same page again",
       {page(1000000000, 0, 100), page(1000000000, 0, 100)},
       0,
       fewer + "1000000000 apps, but its pages repeat after 100"},
      {"only apps already gathered",
       {page(1000000000, 0, 100), page(1000000000, 100, 100), page(1000000000, 50, 100)},
       0,
       fewer + "1000000000 apps, but its pages repeat after 200"},
      {"some apps new", {page(150, 0, 100), page(150, 50, 100)}, 200, ""},
      {"the same link to the next page again",
       {page(1000000000, 0, 100, "https://h/api/apps/?offset=100"),
        page(1000000000, 100, 100, "https://h/api/apps/?offset=100")},
       0,
       fewer + "1000000000 apps, but its pages repeat after 200"},
      {"a link that is not text is no link",
       {R"({"count":150,"next":7,"results":[{"id":1}]})", R"({"count":150,"next":7,"results":[]})"},
       0,
       fewer + "150 apps, but its pages ended after 1"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    for (const auto& body : c.pages) fake.transport->on("GET", kApps).answer(200, body);
    if (c.error.empty()) {
      EXPECT_EQ(getApps(fake.api()).size(), c.apps) << c.name;
    } else {
      EXPECT_EQ(errorOf([&] { getApps(fake.api()); }), c.error) << c.name;
    }
    // Every case must use up its scripted pages exactly. A case that stops early or asks for one
    // more page fails here.
    EXPECT_TRUE(fake.transport->exhausted()) << c.name;
  }
}

// The client reads at most 100 pages of 100. An announced count above those 10000 fails once the
// cap is reached, while exactly 10000 is returned whole.
TEST(GetApps, APlatformThatKeepsInventingAppsIsCutOffAfterAHundredPages) {
  FakeClient fake;
  for (int i = 0; i < 100; ++i)
    fake.transport->on("GET", kApps).answer(200, page(1000000000, i * 100, 100));
  EXPECT_EQ(errorOf([&] { getApps(fake.api()); }),
            "could not get registered apps: the platform announces 1000000000 apps, more than the "
            "10000 this client reads (100 pages of 100)");
  EXPECT_TRUE(fake.transport->exhausted());

  // A real account of that size is read whole.
  FakeClient large;
  for (int i = 0; i < 100; ++i)
    large.transport->on("GET", kApps).answer(200, page(10000, i * 100, 100));
  EXPECT_EQ(getApps(large.api()).size(), 10000u);
}

// A refused request (403 on the second page) is reported only as the generic message. A decoding
// failure keeps its own text with the field path, here `appsResponse.count`.
TEST(GetApps, ErrorsOfRequestsAreReplacedAndDecodingErrorsKept) {
  FakeClient refused;
  refused.transport->on("GET", kApps).answer(200, page(150, 0, 100)).answer(403);
  EXPECT_EQ(errorOf([&] { getApps(refused.api()); }), "could not get registered apps");

  FakeClient malformed;
  malformed.transport->on("GET", kApps).answer(200, R"({"count":"many"})");
  EXPECT_EQ(errorOf([&] { getApps(malformed.api()); }),
            "cannot decode appsResponse.count: expected integer, got string");
}

TEST(GetApp, QueriesByFullOrShortName) {
  // A name with a team prefix such as `team.my-app` is sent as `full_name`, and a bare name as
  // `short_name`. Either way the single app found is returned.
  const std::pair<const char*, const char*> cases[] = {
      {"my-app", "https://dev.example.test/api/apps/?short_name=my-app"},
      {"team.my-app", "https://dev.example.test/api/apps/?full_name=team.my-app"},
  };
  for (const auto& [name, url] : cases) {
    FakeClient fake;
    fake.transport->on("GET", kApps).answer(200, page(1, 4, 1));
    EXPECT_EQ(getApp(fake.api(), name).id, 4);
    EXPECT_EQ(fake.transport->only("GET", kApps).url, url);
  }
}

TEST(GetApp, ResolvesDuplicatesAndReportsAmbiguousOrMissingNames) {
  struct Case {
    std::string body;
    std::string outcome;
  };
  // Two results sharing id 5 count as one app. Two different ids under one short name are
  // ambiguous and need the full name. No result gives the "not present" message.
  const Case cases[] = {
      {"{\"count\":2,\"results\":[" + appJson(5, "my-app") + "," + appJson(5, "my-app") + "]}",
       "5"},
      {"{\"count\":2,\"results\":[" + appJson(5, "my-app") + "," + appJson(6, "my-app") + "]}",
       "more than one app named 'my-app' connected to your account, please specify the full name"},
      {R"({"count":0,"results":[]})",
       "App 'my-app' not present in connected apps, use the 'apps' command to find out which apps "
       "are connected to your account"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    fake.transport->on("GET", kApps).answer(200, c.body);
    std::string outcome;
    try {
      outcome = std::to_string(getApp(fake.api(), "my-app").id);
    } catch (const Error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
  FakeClient failing;
  // Seven 500 answers are scripted in all; only six are used, because retries stop after six
  // attempts. The last 500 is then replaced by the generic message.
  failing.transport->on("GET", kApps).answer(500).answerTimes(5, 500);
  EXPECT_EQ(errorOf([&] { getApp(failing.api(), "x"); }), "could not get registered app");
}

TEST(RemoveDuplicates, KeepsTheFirstOfEachIdInOrder) {
  // Entries are id first, then short name. Ids 3, 1, 3, 2 reduce to 3, 1, 2, and the second id 3
  // ("c2") is dropped.
  const std::vector<App> apps = {
      {3, "c", "", "", {}}, {1, "a", "", "", {}}, {3, "c2", "", "", {}}, {2, "b", "", "", {}}};
  const auto unique = removeDuplicates(apps);
  ASSERT_EQ(unique.size(), 3u);
  EXPECT_EQ(unique[0].shortName, "c");
  EXPECT_EQ(unique[1].shortName, "a");
  EXPECT_EQ(unique[2].shortName, "b");
}

// The version's id 41 and a signed upload URL on another host, whose path matches the `kUpload`
// route.
const char* kPublishAnswer =
    R"({"app_version":{"id":41,"app_id":5,"tag":"v1","status":"PUBLISHING"},)"
    R"("upload_url":"https://storage.example.test/upload/41?sig=x"})";

// Publishing takes exactly two requests. The first is a JSON POST with tag and Python version. The
// second is a PUT streaming the archive from its file to `upload_url`, with no `Authorization`
// header.
TEST(Publish, PostsTheBodyThenUploadsTheArchive) {
  FakeClient fake;
  fake.transport->on("POST", kPublish).answer(200, kPublishAnswer);
  fake.transport->on("PUT", kUpload).answer(200);
  App app;
  app.id = 5;
  const publishResponse answer = publish(fake.api(), app, "v1", "3.11", "/tmp/app.tar.gz");
  EXPECT_EQ(answer.appVersion.id, 41);
  ASSERT_EQ(fake.transport->requests.size(), 2u);
  const Request post = fake.transport->only("POST", kPublish);
  EXPECT_EQ(post.url, "https://dev.example.test/api/apps/5/publish/");
  EXPECT_EQ(post.body, R"({"tag":"v1","python_version":"3.11"})");
  const Request upload = fake.transport->only("PUT", kUpload);
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.url, "https://storage.example.test/upload/41?sig=x");
  EXPECT_EQ(upload.bodyFile, "/tmp/app.tar.gz");
  EXPECT_FALSE(header(upload, "Authorization"));
}

TEST(Publish, CiPublicationCarriesTheContext) {
  FakeClient fake;
  fake.transport->on("POST", kPublish).answer(200, kPublishAnswer);
  fake.transport->on("PUT", kUpload).answer(200);
  context ci;
  ci.githubActions = githubActionsContext{"ada", "abc", "main", "https://ci/1"};
  App app;
  app.id = 5;
  ciPublish(fake.api(), app, ci, "v1", "3.11", "/tmp/app.tar.gz");
  // The CI context is nested under `created_by_context.github_actions`, with the four fields in
  // the order given to `githubActionsContext`.
  EXPECT_EQ(fake.transport->only("POST", kPublish).body,
            R"({"tag":"v1","python_version":"3.11","created_by_context":{"github_actions":)"
            R"({"github_actor":"ada","github_sha":"abc","github_ref_name":"main",)"
            R"("github_workflow_url":"https://ci/1"}}})");
}

TEST(Publish, Failures) {
  struct Case {
    long status;
    std::string answer;
    std::function<void(Route&&)> upload;  // null: nothing is uploaded
    std::string error;
    size_t requests;
  };
  // The request counts per case are: 1 when the POST fails (400 field errors become `[tag] already
  // exists`) or `upload_url` is undecodable, since nothing is uploaded; 2 for a 403 upload, which
  // is not retried; and 7 when six upload attempts all fail. A name-lookup failure stops after one
  // upload attempt, with its cause in the message.
  const Case cases[] = {
      {400, R"([{"field":"tag","detail":"already exists"}])", nullptr, "[tag] already exists", 1},
      {200, kPublishAnswer, [](Route&& r) { r.answer(403); }, "failed uploading tar", 2},
      {200, kPublishAnswer, [](Route&& r) { r.fail(6); }, "failed uploading tar", 7},
      // A stall is retried like any failure, and named when the last attempt stalled.
      {200, kPublishAnswer,
       [](Route&& r) {
         // Five plain failures, then a stall as the sixth and last attempt, whose cause is
         // appended to the message.
         r.fail(5).failWith(TransportFailure::Kind::Stalled,
                            "the transfer stalled: less than 1024 bytes per second for 60 seconds");
       },
       "failed uploading tar (the transfer stalled: less than 1024 bytes per second for 60 "
       "seconds)",
       7},
      {200, kPublishAnswer,
       [](Route&& r) { r.failWith(TransportFailure::Kind::Stalled, "stalled").fail(5); },
       "failed uploading tar", 7},
      // Named as well, and not retried: the resolver has tried as it is told to.
      {200, kPublishAnswer,
       [](Route&& r) {
         r.failWith(TransportFailure::Kind::NameLookup, "could not resolve storage.example.test");
       },
       "failed uploading tar (could not resolve storage.example.test)", 2},
      {200, R"({"upload_url":7})", nullptr,
       "cannot decode publishResponse.upload_url: expected string, got number", 1},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    fake.transport->on("POST", kPublish).answer(c.status, c.answer);
    // The PUT route is declared only for cases that reach the upload. A case without one would
    // make any upload find no stub.
    if (c.upload) c.upload(fake.transport->on("PUT", kUpload));
    App app;
    app.id = 5;
    EXPECT_EQ(errorOf([&] { publish(fake.api(), app, "v1", "3.11", "/tmp/a.tar.gz"); }), c.error);
    EXPECT_EQ(fake.transport->requests.size(), c.requests) << c.error;
  }
}

// The platform may have created the version when the answer to the request was lost: the POST
// is not sent again (it would find the tag taken) and the error tells what the versions list
// says about the tag.
TEST(Publish, LostAnswerIsNotResentAndReportsTheVersionsState) {
  // The error is built as this prefix, then the versions list's verdict on tag `v1`, then `tail`.
  const std::string lost =
      "the outcome of the publication is unknown: the request was sent, but its answer was lost "
      "(POST https://dev.example.test/api/apps/5/publish/: connection reset); ";
  const std::string tail =
      ". The archive was not uploaded. Use the `describe` command to see the app's versions";
  struct Case {
    long status;
    std::string versions;
    std::string state;
  };
  const Case cases[] = {
      {200,
       R"({"count":2,"results":[{"id":9,"tag":"v1","status":"AWAITING_UPLOAD"},)"
       R"({"id":8,"tag":"v0","status":"PUBLISHED"}]})",
       "the platform lists version 'v1' with status AWAITING_UPLOAD"},
      {200, R"({"count":1,"results":[{"id":8,"tag":"v0"}]})",
       "the platform lists no version with tag 'v1'"},
      {404, "", "the app's versions could not be read (request returned 404)"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    // The first POST fails before delivery and is retried. The second goes out whole but its
    // answer is lost, which is not retried. Together with the GET of the versions list (limit 20),
    // that makes the three requests.
    fake.transport->on("POST", kPublish).fail().loseAnswer();
    fake.transport->on("GET", kVersions).answer(c.status, c.versions);
    App app;
    app.id = 5;
    EXPECT_EQ(errorOf([&] { publish(fake.api(), app, "v1", "3.11", "/tmp/a.tar.gz"); }),
              lost + c.state + tail);
    ASSERT_EQ(fake.transport->requests.size(), 3u);
    // Both POSTs are counted here, even though only the second reached the platform whole.
    EXPECT_EQ(fake.transport->sent("POST", kPublish).size(), 2u);
    EXPECT_EQ(fake.transport->only("GET", kVersions).url,
              "https://dev.example.test/api/apps/5/app_versions/?limit=20&offset=0");
  }
}

// An archive that went out whole may be in the storage, and the platform publishing it: the
// upload is not sent again, and the error says the outcome is unknown, with the version's state.
TEST(Publish, AnArchiveSentWholeWhoseAnswerIsLostHasAnUnknownOutcome) {
  const std::string lost =
      "the outcome of the upload is unknown: the archive was sent whole, but its answer was lost "
      "(PUT https://storage.example.test/upload/41?sig=x: connection reset); ";
  const std::string tail = ". Use the `describe` command to see the app's versions";
  struct Case {
    long status;
    std::string version;
    std::string state;
  };
  const Case cases[] = {
      {200, R"({"id":41,"tag":"v1","status":"PUBLISHING"})",
       "the platform lists version 'v1' with status PUBLISHING"},
      {404, "", "the version could not be read (request returned 404)"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    // Four requests in all: the POST, two PUT attempts (the first failing before delivery), and
    // the GET of version 41 that gives the state named in the error.
    fake.transport->on("POST", kPublish).answer(200, kPublishAnswer);
    // A failure before the archive was out whole is retried as ever.
    fake.transport->on("PUT", kUpload).fail().loseAnswer();
    fake.transport->on("GET", "/api/app_versions/41/").answer(c.status, c.version);
    App app;
    app.id = 5;
    EXPECT_EQ(errorOf([&] { publish(fake.api(), app, "v1", "3.11", "/tmp/a.tar.gz"); }),
              lost + c.state + tail);
    EXPECT_EQ(fake.transport->sent("PUT", kUpload).size(), 2u);
    EXPECT_EQ(fake.transport->requests.size(), 4u);
  }
}

TEST(AppVersions, LatestVersionsAndOneVersion) {
  FakeClient fake;
  const char* versionsOf12 = "/api/apps/12/app_versions/";
  fake.transport->on("GET", versionsOf12)
      .answer(200, R"({"count":30,"results":[{"id":1,"tag":"a"},{"id":2,"tag":"b"}]})");
  fake.transport->on("GET", "/api/app_versions/9/").answer(200, R"({"id":9,"status":"PUBLISHED"})");
  // The API is built on `dev.example.test/sub`, yet the URLs are asserted without `/sub`.
  const API api = fake.api("dev.example.test/sub");
  // The limit of 10 is passed as `limit=10&offset=0`, and both returned versions are kept in the
  // server's order.
  const auto versions = getLatestAppVersions(api, 12, 10);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[1].tag, "b");
  EXPECT_EQ(fake.transport->only("GET", versionsOf12).url,
            "https://dev.example.test/api/apps/12/app_versions/?limit=10&offset=0");
  EXPECT_EQ(getAppVersion(api, 9).status, "PUBLISHED");
  EXPECT_EQ(fake.transport->only("GET", "/api/app_versions/9/").url,
            "https://dev.example.test/api/app_versions/9/");
  // A server that ignores the limit: only the first `limit` versions are kept.
  fake.transport->on("GET", versionsOf12)
      .answer(200, R"({"results":[{"tag":"a"},{"tag":"b"},{"tag":"c"}]})");
  const auto limited = getLatestAppVersions(api, 12, 2);
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_EQ(limited[1].tag, "b");
}

TEST(Clear, PostsTheCredentialsAndMapsStatuses) {
  struct Case {
    std::function<void(Route&&)> script;
    std::string outcome;
  };
  // 204 prints the success line to `out`. 403 and 404 have their own messages. Any other status,
  // including 200 and a 500 that persists through six attempts, is reported with its code.
  const Case cases[] = {
      {[](Route&& r) { r.answer(204); }, "Successfully cleared entities and entity types\n"},
      {[](Route&& r) { r.answer(403); }, "provided credentials are not correct"},
      {[](Route&& r) { r.answer(404); },
       "no environment found for the developer defined in credentials file"},
      {[](Route&& r) { r.answer(200); },
       "could not clear entities and entity types, status code 200"},
      {[](Route&& r) { r.answerTimes(6, 500); },
       "could not clear entities and entity types, status code 500"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    c.script(fake.transport->on("POST", kReset));
    const API api = fake.api();
    std::ostringstream out;
    std::string outcome;
    try {
      clear(api, resetURL(api), out);
      outcome = out.str();
    } catch (const Error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
    // At least one POST must have gone out. Every one sent carries the developer and token from
    // the fake's credentials in the JSON body, instead of an `Authorization` header.
    ASSERT_FALSE(fake.transport->requests.empty());
    for (const Request& sent : fake.transport->sent("POST", kReset)) {
      EXPECT_EQ(sent.url, "https://dev.example.test/api/manifest/reset/");
      EXPECT_EQ(sent.body, R"({"ostrel_dev":"dev@example.test","ostrel_token":"secret-token"})");
      EXPECT_FALSE(header(sent, "Authorization"));
      EXPECT_EQ(header(sent, "Content-Type"), "application/json; charset=utf-8");
    }
  }
  FakeClient unreachable;
  // Six transport failures use up the attempts. The error starts with the method and URL, and the
  // cause follows.
  unreachable.transport->on("POST", kReset).fail(6);
  const API api = unreachable.api();
  std::ostringstream out;
  const std::string error = errorOf([&] { clear(api, resetURL(api), out); });
  // `rfind(prefix, 0) == 0` is a starts-with check, so the cause text after the prefix is not
  // pinned down.
  EXPECT_EQ(error.rfind("could not clear entities and entity types: POST "
                        "https://dev.example.test/api/manifest/reset/: ",
                        0),
            0u)
      << error;
}

}  // namespace
}  // namespace ostrel::platform
