#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "commands/commands.hpp"
#include "commands/publication_progress.hpp"
#include "platform/credentials.hpp"
#include "platform/system_api.hpp"
#include "publication/app_files.hpp"
#include "publication/archive.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"
#include "sys/temp_file.hpp"

namespace ostrel::commands {
namespace {

enum class CISystem { AzurePipelines, GithubActions, GitlabCICD };

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The CI system the command runs on, tested in a fixed order with exact comparisons.
CISystem detectCISystem() {
  if (env("TF_BUILD") == "True") return CISystem::AzurePipelines;
  if (env("GITHUB_ACTIONS") == "true") return CISystem::GithubActions;
  if (env("GITLAB_CI") == "true") return CISystem::GitlabCICD;
  throw Error(
      "CI system is not supported. The following systems are supported: 'Azure Pipelines', "
      "'Github Actions', 'Gitlab CI/CD'");
}

// Describes the pipeline run from its environment variables, after announcing the system.
platform::context getCIContext() {
  platform::context ciContext;
  switch (detectCISystem()) {
    case CISystem::AzurePipelines:
      std::cout << "ci-publish is currently running on Azure Pipelines\n";
      ciContext.azurePipelines = platform::azurePipelinesContext{
          env("BUILD_REQUESTEDFOR"), env("BUILD_REQUESTEDFOREMAIL"), env("BUILD_SOURCEVERSION"),
          env("BUILD_SOURCEBRANCHNAME"),
          env("SYSTEM_TEAMFOUNDATIONCOLLECTIONURI") + env("SYSTEM_TEAMPROJECT") +
              "/_build/results?buildId=" + env("BUILD_BUILDID")};
      break;
    case CISystem::GithubActions:
      std::cout << "ci-publish is currently running on Github Actions\n";
      ciContext.githubActions = platform::githubActionsContext{
          env("GITHUB_ACTOR"), env("GITHUB_SHA"), env("GITHUB_REF_NAME"),
          env("GITHUB_SERVER_URL") + "/" + env("GITHUB_REPOSITORY") + "/actions/runs/" +
              env("GITHUB_RUN_ID")};
      break;
    case CISystem::GitlabCICD:
      std::cout << "ci-publish is currently running on Gitlab CI/CD\n";
      ciContext.gitlabCICD = platform::gitlabCICDContext{
          env("GITLAB_USER_NAME"), env("GITLAB_USER_EMAIL"), env("CI_COMMIT_SHA"),
          env("CI_COMMIT_REF_NAME"), env("CI_PIPELINE_URL")};
      break;
  }
  return ciContext;
}

// The pipeline's tag when it builds a tag, else its commit; sent as is (no tag rules).
std::string getCITag() {
  switch (detectCISystem()) {
    case CISystem::AzurePipelines:
      return env("BUILD_SOURCEBRANCH").starts_with("refs/tags/") ? env("BUILD_SOURCEBRANCHNAME")
                                                                 : env("BUILD_SOURCEVERSION");
    case CISystem::GithubActions:
      return env("GITHUB_REF_TYPE") == "tag" ? env("GITHUB_REF_NAME") : env("GITHUB_SHA");
    case CISystem::GitlabCICD:
      break;
  }
  return !env("CI_COMMIT_TAG").empty() ? env("CI_COMMIT_TAG") : env("CI_COMMIT_SHA");
}

void runCIPublish(const std::vector<std::string>& args) {
  platform::checkForCLIUpdates();
  std::error_code cwdError;
  const std::string appDir = std::filesystem::current_path(cwdError).string();
  if (cwdError) throw Error("cannot determine current working directory");
  const runtime::ostrelConfig appConfig =
      runtime::readOstrelConfigFile(appDir + "/" + runtime::kOstrelConfigFileName);
  runtime::pythonVersionCheckCI(appConfig);
  if (args.empty() || args[0].empty()) {
    throw Error(
        "please enter the name of the app as a positional argument 'ostrel-cli ci-publish "
        "<NAME>'.");
  }
  const platform::API api = platform::newAPI(platform::Verify::No);
  const platform::App app = platform::getApp(api, args[0]);
  const std::vector<std::string> files = publication::getAppFiles(appDir, std::cout);

  // Removed when this scope ends, whichever way, and by the signal handlers on interruption.
  sys::TempFile archive = sys::TempFile::create(sys::tempDirectory(), "app-code-", ".tar.gz");
  publication::tarFiles(appDir, files, archive.path());
  const platform::context ciContext = getCIContext();
  const std::string tag = getCITag();
  const platform::publishResponse answer =
      platform::ciPublish(api, app, ciContext, tag, appConfig.PythonVersion, archive.path());
  try {
    publication::PlainReporter reporter(std::cout);
    publication::followDeployment(fetchAppVersion(api, answer.appVersion.id), reporter,
                                  publication::realSleep);
  } catch (const publication::PublicationFailed&) {
    throw;  // a known failure ends the command as one
  } catch (const Error&) {
    std::cout << "INFO: Encountered an error during monitoring of deployment\n";
  }
}

}  // namespace

cli::Command& addCiPublishCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-publish <NAME>";
  cmd->shortHelp = "Publish the app (for CI use only).";
  cmd->longHelp = "Publish the (current state of the) app to the platform (for CI use only).";
  cmd->args = cli::ArgRule::any();
  cmd->run = [](cli::Command&, const std::vector<std::string>& args) { runCIPublish(args); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
