#pragma once
// The JSON records of the platform's REST API. Answers are decoded leniently (unknown keys
// ignored, missing or null keys leave a field empty, a wrong type is an Error); requests are
// encoded compactly with their keys in the documented order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.hpp"

namespace ostrel::platform {

// Tag and status of an app's latest version.
struct latestAppVersion {
  std::string tag;
  std::string status;
};

// A registered app; `fullName` always holds a ".", `shortName` need not be unique.
struct App {
  int64_t id = 0;
  std::string shortName;
  std::string fullName;
  std::string createdAt;
  std::optional<latestAppVersion> latestVersion;  // key "latest_app_version"; absent: none
};

// The person who created an app version.
struct instance {
  int64_t id = 0;
  std::string firstName;
  std::string lastName;
  std::string email;
};

// One step of a publication's progress.
struct publicationStep {
  std::string name;    // e.g. "PUBLISHING"
  std::string status;  // "AWAITING", "FINISHED", "FINISHED_WITH_WARNINGS", "ERROR", ...
  std::vector<std::string> detail;
  std::string startedAt;
  std::string finishedAt;
};

// An Azure Pipelines run; every key is always written.
struct azurePipelinesContext {
  std::string requestedFor;
  std::string requestedForEmail;
  std::string sourceVersion;
  std::string sourceBranchName;
  std::string buildURL;
};

// A GitHub Actions run; every key is always written.
struct githubActionsContext {
  std::string githubActor;
  std::string githubSHA;
  std::string githubRefName;
  std::string githubWorkflowURL;
};

// A GitLab CI/CD pipeline; every key is always written.
struct gitlabCICDContext {
  std::string gitlabUserName;
  std::string gitlabUserEmail;
  std::string ciCommitSHA;
  std::string ciCommitRefName;
  std::string ciPipelineURL;
};

// The CI context of a version; absent members are left out of the JSON text.
struct context {
  std::optional<azurePipelinesContext> azurePipelines;
  std::optional<githubActionsContext> githubActions;
  std::optional<gitlabCICDContext> gitlabCICD;
};

// One published (or publishing) version of an app.
struct AppVersion {
  int64_t id = 0;
  int64_t appId = 0;
  std::string tag;
  std::string status;  // "PUBLISHED" once publication succeeded
  std::string pythonVersion;
  std::string connectorVersion;
  std::string createdAt;
  std::string createdByType;                  // "User" for a person
  std::optional<instance> createdByInstance;  // absent for pipelines and deleted users
  std::optional<context> createdByContext;    // present where published from a pipeline
  std::vector<publicationStep> progress;
};

// One page of apps; `count` is the total across all pages.
struct appsResponse {
  int64_t count = 0;
  std::vector<App> results;
  // The server's link to the following page when it sends one as text (key "next"), else empty.
  // Pages are asked for by offset; the link only tells a server that repeats itself.
  std::string next;
};

// One page of app versions.
struct appVersionsResponse {
  int64_t count = 0;
  std::vector<AppVersion> results;
};

// The body of a publication request; `createdByContext` is set only for pipelines.
struct Body {
  std::string tag;
  std::string pythonVersion;
  std::optional<context> createdByContext;
};

// The answer to a publication request: the new version and where to upload its archive.
struct publishResponse {
  AppVersion appVersion;
  std::string uploadURL;
};

// One record of a 400 answer; `field` may be empty.
struct status400Detail {
  std::string detail;
  std::string field;
};

// The body of the manifest reset: the credentials travel here.
struct ResetBody {
  std::string ostrelDev;
  std::string ostrelToken;
};

// Decoders of parsed JSON values. Each throws Error on a value of the wrong type.
App decodeApp(const json::Json& value);
AppVersion decodeAppVersion(const json::Json& value);
context decodeContext(const json::Json& value);
appsResponse decodeAppsResponse(const json::Json& value);
appVersionsResponse decodeAppVersionsResponse(const json::Json& value);
publishResponse decodePublishResponse(const json::Json& value);
std::vector<status400Detail> decodeStatus400Details(const json::Json& value);

// Decodes a whole answer body: `parse*(body)` = decode*(json::parse(body)).
appsResponse parseAppsResponse(const std::string& body);
appVersionsResponse parseAppVersionsResponse(const std::string& body);
AppVersion parseAppVersion(const std::string& body);
publishResponse parsePublishResponse(const std::string& body);

// Encoders, keys in the documented order.
json::OrderedJson encode(const context& value);
// An app or app version as decoded: every key written (absent texts as ""), absent records
// (latest_app_version, created_by_instance, created_by_context) left out.
json::OrderedJson encode(const App& value);
json::OrderedJson encode(const AppVersion& value);
json::OrderedJson encode(const Body& value);
json::OrderedJson encode(const ResetBody& value);

}  // namespace ostrel::platform
