#include "platform/records.hpp"

namespace ostrel::platform {

using json::Json;
using json::ObjectReader;
using json::OrderedJson;

namespace {

std::optional<latestAppVersion> decodeLatestAppVersion(const Json* value) {
  if (value == nullptr) return std::nullopt;
  ObjectReader in(*value, "latestAppVersion");
  return latestAppVersion{in.text("tag"), in.text("status")};
}

std::optional<instance> decodeInstance(const Json* value) {
  if (value == nullptr) return std::nullopt;
  ObjectReader in(*value, "instance");
  return instance{in.integer("id"), in.text("first_name"), in.text("last_name"), in.text("email")};
}

publicationStep decodeStep(const Json& value) {
  ObjectReader in(value, "publicationStep");
  return {in.text("name"), in.text("status"), in.textList("detail"), in.text("started_at"),
          in.text("finished_at")};
}

azurePipelinesContext decodeAzure(const Json& value) {
  ObjectReader in(value, "azurePipelinesContext");
  return {in.text("requested_for"), in.text("requested_for_email"), in.text("source_version"),
          in.text("source_branch_name"), in.text("build_url")};
}

githubActionsContext decodeGithub(const Json& value) {
  ObjectReader in(value, "githubActionsContext");
  return {in.text("github_actor"), in.text("github_sha"), in.text("github_ref_name"),
          in.text("github_workflow_url")};
}

gitlabCICDContext decodeGitlab(const Json& value) {
  ObjectReader in(value, "gitlabCICDContext");
  return {in.text("gitlab_user_name"), in.text("gitlab_user_email"), in.text("ci_commit_sha"),
          in.text("ci_commit_ref_name"), in.text("ci_pipeline_url")};
}

OrderedJson encodeAzure(const azurePipelinesContext& value) {
  OrderedJson out = OrderedJson::object();
  out["requested_for"] = value.requestedFor;
  out["requested_for_email"] = value.requestedForEmail;
  out["source_version"] = value.sourceVersion;
  out["source_branch_name"] = value.sourceBranchName;
  out["build_url"] = value.buildURL;
  return out;
}

OrderedJson encodeGithub(const githubActionsContext& value) {
  OrderedJson out = OrderedJson::object();
  out["github_actor"] = value.githubActor;
  out["github_sha"] = value.githubSHA;
  out["github_ref_name"] = value.githubRefName;
  out["github_workflow_url"] = value.githubWorkflowURL;
  return out;
}

OrderedJson encodeGitlab(const gitlabCICDContext& value) {
  OrderedJson out = OrderedJson::object();
  out["gitlab_user_name"] = value.gitlabUserName;
  out["gitlab_user_email"] = value.gitlabUserEmail;
  out["ci_commit_sha"] = value.ciCommitSHA;
  out["ci_commit_ref_name"] = value.ciCommitRefName;
  out["ci_pipeline_url"] = value.ciPipelineURL;
  return out;
}

OrderedJson encodeInstance(const instance& value) {
  OrderedJson out = OrderedJson::object();
  out["id"] = value.id;
  out["first_name"] = value.firstName;
  out["last_name"] = value.lastName;
  out["email"] = value.email;
  return out;
}

OrderedJson encodeStep(const publicationStep& value) {
  OrderedJson out = OrderedJson::object();
  out["name"] = value.name;
  out["status"] = value.status;
  out["detail"] = value.detail;
  out["started_at"] = value.startedAt;
  out["finished_at"] = value.finishedAt;
  return out;
}

}  // namespace

App decodeApp(const Json& value) {
  ObjectReader in(value, "App");
  return {in.integer("id"), in.text("short_name"), in.text("full_name"), in.text("created_at"),
          decodeLatestAppVersion(in.member("latest_app_version"))};
}

context decodeContext(const Json& value) {
  ObjectReader in(value, "context");
  context out;
  if (const Json* azure = in.member("azure_pipelines")) out.azurePipelines = decodeAzure(*azure);
  if (const Json* github = in.member("github_actions")) out.githubActions = decodeGithub(*github);
  if (const Json* gitlab = in.member("gitlab_cicd")) out.gitlabCICD = decodeGitlab(*gitlab);
  return out;
}

AppVersion decodeAppVersion(const Json& value) {
  ObjectReader in(value, "AppVersion");
  AppVersion out;
  out.id = in.integer("id");
  out.appId = in.integer("app_id");
  out.tag = in.text("tag");
  out.status = in.text("status");
  out.pythonVersion = in.text("python_version");
  out.connectorVersion = in.text("connector_version");
  out.createdAt = in.text("created_at");
  out.createdByType = in.text("created_by_type");
  out.createdByInstance = decodeInstance(in.member("created_by_instance"));
  if (const Json* ctx = in.member("created_by_context")) out.createdByContext = decodeContext(*ctx);
  for (const Json* step : in.list("progress")) out.progress.push_back(decodeStep(*step));
  return out;
}

appsResponse decodeAppsResponse(const Json& value) {
  ObjectReader in(value, "appsResponse");
  appsResponse out;
  out.count = in.integer("count");
  for (const Json* app : in.list("results")) out.results.push_back(decodeApp(*app));
  // Not a field the client relies on: any other type leaves it empty rather than failing.
  if (const Json* next = in.member("next"); next != nullptr && next->is_string()) {
    out.next = next->get<std::string>();
  }
  return out;
}

appVersionsResponse decodeAppVersionsResponse(const Json& value) {
  ObjectReader in(value, "appVersionsResponse");
  appVersionsResponse out;
  out.count = in.integer("count");
  for (const Json* version : in.list("results")) out.results.push_back(decodeAppVersion(*version));
  return out;
}

publishResponse decodePublishResponse(const Json& value) {
  ObjectReader in(value, "publishResponse");
  publishResponse out;
  if (const Json* version = in.member("app_version")) out.appVersion = decodeAppVersion(*version);
  out.uploadURL = in.text("upload_url");
  return out;
}

std::vector<status400Detail> decodeStatus400Details(const Json& value) {
  std::vector<status400Detail> details;
  for (const Json* item : json::arrayItems(value, "[]status400Detail")) {
    ObjectReader in(*item, "status400Detail");
    details.push_back({in.text("detail"), in.text("field")});
  }
  return details;
}

appsResponse parseAppsResponse(const std::string& body) {
  return decodeAppsResponse(json::parse(body));
}

appVersionsResponse parseAppVersionsResponse(const std::string& body) {
  return decodeAppVersionsResponse(json::parse(body));
}

AppVersion parseAppVersion(const std::string& body) { return decodeAppVersion(json::parse(body)); }

publishResponse parsePublishResponse(const std::string& body) {
  return decodePublishResponse(json::parse(body));
}

OrderedJson encode(const context& value) {
  OrderedJson out = OrderedJson::object();
  if (value.azurePipelines) out["azure_pipelines"] = encodeAzure(*value.azurePipelines);
  if (value.githubActions) out["github_actions"] = encodeGithub(*value.githubActions);
  if (value.gitlabCICD) out["gitlab_cicd"] = encodeGitlab(*value.gitlabCICD);
  return out;
}

OrderedJson encode(const App& value) {
  OrderedJson out = OrderedJson::object();
  out["id"] = value.id;
  out["short_name"] = value.shortName;
  out["full_name"] = value.fullName;
  out["created_at"] = value.createdAt;
  if (value.latestVersion) {
    OrderedJson latest = OrderedJson::object();
    latest["tag"] = value.latestVersion->tag;
    latest["status"] = value.latestVersion->status;
    out["latest_app_version"] = latest;
  }
  return out;
}

OrderedJson encode(const AppVersion& value) {
  OrderedJson out = OrderedJson::object();
  out["id"] = value.id;
  out["app_id"] = value.appId;
  out["tag"] = value.tag;
  out["status"] = value.status;
  out["python_version"] = value.pythonVersion;
  out["connector_version"] = value.connectorVersion;
  out["created_at"] = value.createdAt;
  out["created_by_type"] = value.createdByType;
  if (value.createdByInstance)
    out["created_by_instance"] = encodeInstance(*value.createdByInstance);
  if (value.createdByContext) out["created_by_context"] = encode(*value.createdByContext);
  OrderedJson steps = OrderedJson::array();
  for (const publicationStep& step : value.progress) steps.push_back(encodeStep(step));
  out["progress"] = steps;
  return out;
}

OrderedJson encode(const Body& value) {
  OrderedJson out = OrderedJson::object();
  out["tag"] = value.tag;
  out["python_version"] = value.pythonVersion;
  if (value.createdByContext) out["created_by_context"] = encode(*value.createdByContext);
  return out;
}

OrderedJson encode(const ResetBody& value) {
  OrderedJson out = OrderedJson::object();
  out["ostrel_dev"] = value.ostrelDev;
  out["ostrel_token"] = value.ostrelToken;
  return out;
}

}  // namespace ostrel::platform
