/*
 * Tests decoding of platform answers into records and encoding of records back to JSON. Decoding
 * ignores unknown keys and leaves fields empty or zero for missing and null keys. It throws an
 * Error naming the record and key on a wrong type, and also fails on bad syntax or on nesting past
 * json::kMaxDepth. Encoding writes compact JSON with keys in a fixed order and leaves out optional
 * records that are absent.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "platform/records.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;

TEST(Records, AppVersionDecodesEveryField) {
  // The unknown key with nested content must be skipped without affecting any decoded field.
  const auto version = parseAppVersion(R"({
    "id": 7, "app_id": 3, "tag": "v1.0.0", "status": "PUBLISHED", "python_version": "3.10",
    "connector_version": "1.2.0", "created_at": "2024-01-02T03:04:05Z", "created_by_type": "User",
    "created_by_instance": {"id": 9, "first_name": "Ada", "last_name": "Lovelace", "email": "a@x"},
    "created_by_context": {"github_actions": {"github_actor": "ada", "github_sha": "abc",
      "github_ref_name": "main", "github_workflow_url": "https://ci/1"}},
    "progress": [{"name": "PUBLISHING", "status": "FINISHED", "detail": ["one", "two"],
      "started_at": "s", "finished_at": "f"}],
    "unknown_key": {"nested": [1, 2, 3]}})");
  EXPECT_EQ(version.id, 7);
  EXPECT_EQ(version.appId, 3);
  EXPECT_EQ(version.tag, "v1.0.0");
  EXPECT_EQ(version.status, "PUBLISHED");
  EXPECT_EQ(version.pythonVersion, "3.10");
  EXPECT_EQ(version.connectorVersion, "1.2.0");
  EXPECT_EQ(version.createdAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(version.createdByType, "User");
  ASSERT_TRUE(version.createdByInstance);
  EXPECT_EQ(version.createdByInstance->id, 9);
  EXPECT_EQ(version.createdByInstance->firstName, "Ada");
  EXPECT_EQ(version.createdByInstance->lastName, "Lovelace");
  EXPECT_EQ(version.createdByInstance->email, "a@x");
  ASSERT_TRUE(version.createdByContext);
  ASSERT_TRUE(version.createdByContext->githubActions);
  EXPECT_EQ(version.createdByContext->githubActions->githubWorkflowURL, "https://ci/1");
  // Only the CI context that was present is filled; the others stay empty.
  EXPECT_FALSE(version.createdByContext->azurePipelines);
  ASSERT_EQ(version.progress.size(), 1u);
  EXPECT_EQ(version.progress[0].detail, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(version.progress[0].finishedAt, "f");
}

// An empty object, a bare null and explicit nulls all decode to zero, empty strings and no latest
// version.
TEST(Records, MissingAndNullKeysLeaveFieldsEmpty) {
  for (
      const char* body :
      {R"({})", R"(null)",
       R"({"count": null, "results": [{"id": null, "short_name": null, "latest_app_version": null}]})"}) {
    const auto page = parseAppsResponse(body);
    EXPECT_EQ(page.count, 0) << body;
    for (const auto& app : page.results) {
      EXPECT_EQ(app.id, 0);
      EXPECT_EQ(app.shortName, "");
      EXPECT_FALSE(app.latestVersion);
    }
  }
  // Null for a nested record or a list yields an absent record or an empty list, the same as a
  // missing key.
  const auto version = parseAppVersion(R"({"created_by_context": null, "progress": null})");
  EXPECT_FALSE(version.createdByContext);
  EXPECT_FALSE(version.createdByInstance);
  EXPECT_TRUE(version.progress.empty());
}

TEST(Records, WrongTypesAndSyntaxErrorsFailTheDecoding) {
  // Every body here must fail: a count given as text, as a fraction or too large for its field;
  // results that are not a list or that hold a non-object; wrong field types inside an app;
  // top-level values that are not objects; truncated or empty input; and an HTML error page.
  const char* bodies[] = {
      R"({"count": "3", "results": []})",
      R"({"count": 1.5})",
      R"({"count": 18446744073709551615})",
      R"({"results": {}})",
      R"({"results": [{"id": "7"}]})",
      R"({"results": [{"latest_app_version": {"tag": 1}}]})",
      R"({"results": [42]})",
      R"([])",
      R"("text")",
      R"({"count": 1,)",
      "",
      "<html>bad gateway</html>",
  };
  for (const char* body : bodies) {
    EXPECT_THROW(parseAppsResponse(body), Error) << body;
  }
  // Type checks reach into list elements and into other kinds of answer too.
  EXPECT_THROW(parseAppVersion(R"({"progress": [{"detail": [1]}]})"), Error);
  EXPECT_THROW(parsePublishResponse(R"({"upload_url": ["x"]})"), Error);
}

// Nested brackets cost the parser far more memory than their size: nesting beyond what any
// answer needs is refused as it opens, known keys or not.
TEST(Records, NestingDeeperThanTheLimitIsRefused) {
  // Puts `levels` nested arrays under `key` inside one object, so the whole body is levels + 1
  // deep.
  auto nestedUnder = [](const std::string& key, int levels) {
    return "{\"" + key + "\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // The page itself is the first level.
  EXPECT_NO_THROW(parseAppsResponse(nestedUnder("unknown", json::kMaxDepth - 1)));
  // One level more fails, as do 100000 levels under a decoded key and a bare run of 100000
  // brackets, all with the same message.
  for (const std::string& deep : {nestedUnder("unknown", json::kMaxDepth),
                                  nestedUnder("results", 100000), std::string(100000, '[')}) {
    EXPECT_EQ(errorOf([&] { parseAppsResponse(deep); }), "JSON nested deeper than 64 levels")
        << deep.substr(0, 80);
  }
}

// Here the message names the record type and key as App.id, then the expected and the found JSON
// type.
TEST(Records, WrongTypeErrorNamesRecordAndKey) {
  try {
    parseAppsResponse(R"({"results": [{"id": "7"}]})");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "cannot decode App.id: expected integer, got string");
  }
}

// An absent context is left out, while a present but empty one is written as {}.
TEST(Records, PublicationBodiesAreCompactWithKeysInOrder) {
  EXPECT_EQ(json::dump(encode(Body{"v1.0.0", "3.11", std::nullopt})),
            R"({"tag":"v1.0.0","python_version":"3.11"})");
  EXPECT_EQ(json::dump(encode(Body{"v1", "3.9", context{}})),
            R"({"tag":"v1","python_version":"3.9","created_by_context":{}})");

  context github;
  github.githubActions = githubActionsContext{"ada", "abc123", "main", "https://ci/run/1"};
  EXPECT_EQ(json::dump(encode(Body{"v2", "3.10", github})),
            R"({"tag":"v2","python_version":"3.10","created_by_context":{"github_actions":)"
            R"({"github_actor":"ada","github_sha":"abc123","github_ref_name":"main",)"
            R"("github_workflow_url":"https://ci/run/1"}}})");

  context azure;
  azure.azurePipelines = azurePipelinesContext{};
  // A default Azure context still writes every key, each as an empty string.
  EXPECT_EQ(json::dump(encode(azure)),
            R"({"azure_pipelines":{"requested_for":"","requested_for_email":"",)"
            R"("source_version":"","source_branch_name":"","build_url":""}})");

  context gitlab;
  gitlab.gitlabCICD = gitlabCICDContext{"u", "e", "sha", "ref", "url"};
  EXPECT_EQ(json::dump(encode(gitlab)),
            R"({"gitlab_cicd":{"gitlab_user_name":"u","gitlab_user_email":"e",)"
            R"("ci_commit_sha":"sha","ci_commit_ref_name":"ref","ci_pipeline_url":"url"}})");

  // The quote inside the token is escaped in the output.
  EXPECT_EQ(json::dump(encode(ResetBody{"dev@x", "t\"k"})),
            R"({"ostrel_dev":"dev@x","ostrel_token":"t\"k"})");
}

// The unknown "extra" key is lost on the way back. A null short_name comes back as an empty
// string, and the missing latest_app_version is left out.
TEST(Records, AppsAndVersionsEncodeAsDecodedWithAbsentRecordsLeftOut) {
  const auto page = parseAppsResponse(
      R"({"count": 2, "results": [{"id": 4, "short_name": "a", "full_name": "t.a",)"
      R"( "created_at": "c", "latest_app_version": {"tag": "v1", "status": "PUBLISHED"},)"
      R"( "extra": 1}, {"id": 5, "short_name": null}]})");
  EXPECT_EQ(json::dump(encode(page.results.at(0))),
            R"({"id":4,"short_name":"a","full_name":"t.a","created_at":"c",)"
            R"("latest_app_version":{"tag":"v1","status":"PUBLISHED"}})");
  EXPECT_EQ(json::dump(encode(page.results.at(1))),
            R"({"id":5,"short_name":"","full_name":"","created_at":""})");

  const auto person = parseAppVersion(
      R"({"id": 7, "app_id": 3, "tag": "v1", "status": "PUBLISHED", "created_by_type": "User",)"
      R"( "created_by_instance": {"id": 9, "first_name": "Ada"},)"
      R"( "progress": [{"name": "BUILDING", "status": "ERROR", "detail": ["x"]}]})");
  // Fields missing from the input are written with empty defaults, and created_by_context, never
  // given, is left out.
  EXPECT_EQ(json::dump(encode(person)),
            R"({"id":7,"app_id":3,"tag":"v1","status":"PUBLISHED","python_version":"",)"
            R"("connector_version":"","created_at":"","created_by_type":"User",)"
            R"("created_by_instance":{"id":9,"first_name":"Ada","last_name":"","email":""},)"
            R"("progress":[{"name":"BUILDING","status":"ERROR","detail":["x"],"started_at":"",)"
            R"("finished_at":""}]})");

  const auto pipeline =
      parseAppVersion(R"({"created_by_type": "Pipeline", "created_by_instance": null,)"
                      R"( "created_by_context": {"gitlab_cicd": {"ci_commit_sha": "abc"}}})");
  // A null creator record is left out, while the partly filled GitLab context is written whole
  // with empty strings for its missing keys.
  EXPECT_EQ(
      json::dump(encode(pipeline)),
      R"({"id":0,"app_id":0,"tag":"","status":"","python_version":"",)"
      R"("connector_version":"","created_at":"","created_by_type":"Pipeline",)"
      R"("created_by_context":{"gitlab_cicd":{"gitlab_user_name":"","gitlab_user_email":"",)"
      R"("ci_commit_sha":"abc","ci_commit_ref_name":"","ci_pipeline_url":""}},"progress":[]})");
}

TEST(Records, EncodedContextDecodesBackUnchanged) {
  context original;
  original.gitlabCICD = gitlabCICDContext{"u", "e", "sha", "ref", "url"};
  // The round trip must keep the GitLab values and bring back no GitHub context.
  const auto decoded = decodeContext(json::parse(json::dump(encode(original))));
  ASSERT_TRUE(decoded.gitlabCICD);
  EXPECT_EQ(decoded.gitlabCICD->ciPipelineURL, "url");
  EXPECT_EQ(decoded.gitlabCICD->gitlabUserEmail, "e");
  EXPECT_FALSE(decoded.githubActions);
}

}  // namespace
}  // namespace ostrel::platform
