// publish and ci-publish: flags and environment in; requests, child processes and output out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Checks publish and ci-publish. The app id is looked up by name, and a publish request returns a
// version and an upload URL. The archive is PUT to that URL, then the version is read back.
// answerPublication scripts those four answers for app 5, and makeApp writes an app folder whose
// config names the Python version sent with publish. The runner's first scripted child answers the
// local Python check, and a mismatch asks on the input stream before any request. ci-publish reads
// the pipeline's environment into created_by_context and sends no probe or verify request.
const std::string kApps = R"({"count":1,"results":[{"id":5,"short_name":"bridge",)"
                          R"("full_name":"team.bridge"}]})";
const std::string kPublished =
    R"({"app_version":{"id":41,"app_id":5,"tag":"v1","status":"PUBLISHING"},)"
    R"("upload_url":"https://storage.example.test/upload/41?sig=x"})";
const std::string kVersionDone = R"({"id":41,"status":"PUBLISHED"})";
const char* kAppsRoute = "/api/apps/";
const char* kPublishRoute = "/api/apps/5/publish/";
const char* kUploadRoute = "/upload/41";
const char* kVersionRoute = "/api/app_versions/41/";

// The platform side of one publication of app 5 that ends published.
void answerPublication(platform::testing::FakeTransport& transport) {
  transport.on("GET", kAppsRoute).answer(200, kApps);
  transport.on("POST", kPublishRoute).answer(200, kPublished);
  transport.on("PUT", kUploadRoute).answer(200);
  transport.on("GET", kVersionRoute).answer(200, kVersionDone);
}

// Matches whole lines only, so a message that appears inside a longer line does not count.
bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

class PublishCommand : public ::testing::Test {
 protected:
  std::string makeApp(const std::string& pythonVersion = "3.7") {
    harness.work.write("bridge/app/__init__.py", "print('hi')\n");
    harness.work.write("bridge/requirements.txt", "# ostrel==12.0.0\n");
    harness.work.write("bridge/ostrel.config.toml", "python_version = \"" + pythonVersion + "\"\n");
    return (harness.work.path() / "bridge").string();
  }
  CommandHarness harness;
};

TEST_F(PublishCommand, PublishesTheArchiveAndFollowsTheVersion) {
  harness.useEnvironmentCredentials();
  const std::string app = makeApp();
  harness.runner.willExit(0, "3.7");
  harness.answerUpdateCheck();
  harness.answerVerify();
  answerPublication(*harness.transport);

  ASSERT_EQ(
      harness.run({"publish", "--registered-name", "bridge", "--app-dir", app, "--tag", "v1"}), 0)
      << harness.out.str();

  const auto& transport = *harness.transport;
  // Seven requests: version check, probe and verify, then the lookup, publish, upload and version
  // read scripted by answerPublication.
  ASSERT_EQ(transport.requests.size(), 7u);
  EXPECT_EQ(transport.only("GET", kAppsRoute).url,
            "https://dev.example.org/api/apps/?short_name=bridge");
  const platform::Request publish = transport.only("POST", kPublishRoute);
  EXPECT_EQ(publish.url, "https://dev.example.org/api/apps/5/publish/");
  // python_version is taken from the app's config file that makeApp wrote.
  EXPECT_EQ(publish.body, R"({"tag":"v1","python_version":"3.7"})");
  const platform::Request upload = transport.only("PUT", kUploadRoute);
  // The upload goes to the URL from the publish reply, query string included.
  EXPECT_EQ(upload.url, "https://storage.example.test/upload/41?sig=x");
  EXPECT_EQ(transport.only("GET", kVersionRoute).url,
            "https://dev.example.org/api/app_versions/41/");
  // The archive lived in the context's temporary folder and is gone again.
  EXPECT_EQ(fs::path(upload.bodyFile).parent_path(), harness.work.path());
  EXPECT_FALSE(fs::exists(upload.bodyFile));
  EXPECT_EQ(harness.err.str(), "");
}

TEST_F(PublishCommand, APythonMismatchAsksOnThePromptBeforeAnyRequest) {
  struct Case {
    std::string answer;
    int status;
  };
  // Answering "n" ends the run with status 1 and no request; "y" lets the publication go on.
  for (const Case& c : {Case{"n\n", 1}, Case{"y\n", 0}}) {
    SCOPED_TRACE(c.answer);
    CommandHarness h;
    h.useEnvironmentCredentials();
    h.work.write("bridge/app/__init__.py", "");
    // The app's config says 3.10 while the scripted Python check reports 3.11, which triggers the
    // prompt.
    h.work.write("bridge/ostrel.config.toml", "python_version = \"3.10\"\n");
    const std::string app = (h.work.path() / "bridge").string();
    h.in.str(c.answer);
    h.runner.willExit(0, "3.11");
    // Only the continuing case reaches the platform, so only it scripts answers.
    if (c.status == 0) {
      h.answerUpdateCheck();
      h.answerVerify();
      answerPublication(*h.transport);
    }

    EXPECT_EQ(h.run({"publish", "--registered-name", "bridge", "--app-dir", app, "--tag", "v1"}),
              c.status)
        << h.out.str();
    EXPECT_NE(h.out.str().find("Do you want to continue anyway?"), std::string::npos);
    if (c.status == 1) {
      EXPECT_TRUE(h.transport->requests.empty());
      EXPECT_TRUE(hasLine(h.out.str(),
                          "Exiting because of an error: you are developing with Python 3.11, "
                          "while the published app runs on Python 3.10."));
    }
  }
}

TEST_F(PublishCommand, FlagErrorsComeBeforeAnyRequestOrChild) {
  const std::string app = makeApp();
  EXPECT_EQ(harness.run({"publish", "--app-dir", app}), 1);
  EXPECT_TRUE(hasLine(harness.out.str(),
                      "Exiting because of an error: flag '--registered-name' is required"));
  // Three positional arguments are refused before any request or child, just like the missing
  // required flag.
  EXPECT_EQ(harness.run({"publish", "a", "b", "c"}), 1);
  EXPECT_TRUE(harness.transport->requests.empty());
  EXPECT_TRUE(harness.runner.calls.empty());
}

TEST_F(PublishCommand, CiPublishDescribesThePipelineFromTheEnvironment) {
  const std::string app = makeApp();
  // ci-publish is given no --app-dir here, so the working folder is set to the app folder.
  harness.ctx.workingFolder = {app, 0};
  harness.useEnvironmentCredentials();
  harness.env["GITHUB_ACTIONS"] = "true";
  harness.env["GITHUB_ACTOR"] = "ada";
  harness.env["GITHUB_SHA"] = "abc";
  harness.env["GITHUB_REF_NAME"] = "v2";
  harness.env["GITHUB_REF_TYPE"] = "tag";
  harness.env["GITHUB_SERVER_URL"] = "https://ci";
  harness.env["GITHUB_REPOSITORY"] = "team/bridge";
  harness.env["GITHUB_RUN_ID"] = "7";
  harness.answerUpdateCheck();
  harness.runner.willExit(0, "3.7");  // the CI Python check probes python3 from PATH
  answerPublication(*harness.transport);

  ASSERT_EQ(harness.run({"ci-publish", "bridge"}), 0) << harness.out.str();

  EXPECT_TRUE(hasLine(harness.out.str(), "ci-publish is currently running on Github Actions"));
  EXPECT_EQ(harness.children().at(0).at(0), "python3");
  const auto& requests = harness.transport->requests;
  // Five requests: the version check plus the four publication steps.
  ASSERT_EQ(requests.size(), 5u);  // no probe and no verify: CI sessions are not proven
  // The tag comes from the ref name, and the workflow URL joins the server URL, the repository and
  // "/actions/runs/" with the run id.
  EXPECT_EQ(harness.transport->only("POST", kPublishRoute).body,
            R"({"tag":"v2","python_version":"3.7","created_by_context":{"github_actions":)"
            R"({"github_actor":"ada","github_sha":"abc","github_ref_name":"v2",)"
            R"("github_workflow_url":"https://ci/team/bridge/actions/runs/7"}}})");
}

TEST_F(PublishCommand, CiPublishOutsideAKnownPipelineFailsBeforePublishing) {
  const std::string app = makeApp();
  harness.ctx.workingFolder = {app, 0};
  harness.useEnvironmentCredentials();
  harness.answerUpdateCheck();
  harness.runner.willExit(0, "3.7");
  // No pipeline variables are set, so the run stops after the lookup without publishing.
  harness.transport->on("GET", kAppsRoute).answer(200, kApps);

  EXPECT_EQ(harness.run({"ci-publish", "bridge"}), 1);
  EXPECT_TRUE(
      hasLine(harness.out.str(),
              "Exiting because of an error: CI system is not supported. The following "
              "systems are supported: 'Azure Pipelines', 'Github Actions', 'Gitlab CI/CD'"));
  for (const auto& request : harness.transport->requests) EXPECT_NE(request.method, "POST");
}

}  // namespace
}  // namespace ostrel::testing
