/*
 * Implements `ci-publish`. It recognizes Azure Pipelines, GitHub Actions or GitLab CI/CD from
 * their marker variables, describes the run as a platform context and picks a tag, then uploads
 * the packed working folder and follows the deployment. With --dry-run the same packing, context
 * and tag feed a summary instead, and no request is made. Both paths read variables through
 * CIEnvironment, and both detect the system twice: once for the context and once for the tag.
 */
#include <filesystem>
#include <ostream>

#include "commands/ci_app.hpp"
#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "commands/publication_flags.hpp"
#include "commands/publication_flow.hpp"
#include "platform/credentials.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"
#include "publication/dry_run.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"

namespace ostrel::commands {
namespace {

enum class CISystem { AzurePipelines, GithubActions, GitlabCICD };

// Reads the pipeline's variables; an unset variable reads as empty.
struct CIEnvironment {
  // Holds a reference to the context's lookup, so a CIEnvironment must not outlive the Context it
  // was built from.
  const sys::EnvironmentLookup& getenv;
  std::string operator()(const char* name) const { return sys::valueOr(getenv, name); }
};

// The CI system the command runs on, tested in a fixed order with exact comparisons.
CISystem detectCISystem(const CIEnvironment& env) {
  // The order decides when several markers are set: TF_BUILD=True wins over GITHUB_ACTIONS. Case
  // matters, so GITHUB_ACTIONS=True is not recognized.
  if (env("TF_BUILD") == "True") return CISystem::AzurePipelines;
  if (env("GITHUB_ACTIONS") == "true") return CISystem::GithubActions;
  if (env("GITLAB_CI") == "true") return CISystem::GitlabCICD;
  throw Error(
      "CI system is not supported. The following systems are supported: 'Azure Pipelines', "
      "'Github Actions', 'Gitlab CI/CD'");
}

// Describes the pipeline run from its environment variables, after announcing the system.
platform::context getCIContext(const CIEnvironment& env, std::ostream& out) {
  platform::context ciContext;
  switch (detectCISystem(env)) {
    case CISystem::AzurePipelines:
      out << "ci-publish is currently running on Azure Pipelines\n";
      // No separator is added between the collection URI and the project, so the run link reads
      // <collection URI><project>/_build/results?buildId=<id>. A missing variable leaves its part
      // empty.
      ciContext.azurePipelines = platform::azurePipelinesContext{
          env("BUILD_REQUESTEDFOR"), env("BUILD_REQUESTEDFOREMAIL"), env("BUILD_SOURCEVERSION"),
          env("BUILD_SOURCEBRANCHNAME"),
          env("SYSTEM_TEAMFOUNDATIONCOLLECTIONURI") + env("SYSTEM_TEAMPROJECT") +
              "/_build/results?buildId=" + env("BUILD_BUILDID")};
      break;
    case CISystem::GithubActions:
      out << "ci-publish is currently running on Github Actions\n";
      // The run link is built as <server>/<repository>/actions/runs/<run id>.
      ciContext.githubActions = platform::githubActionsContext{
          env("GITHUB_ACTOR"), env("GITHUB_SHA"), env("GITHUB_REF_NAME"),
          env("GITHUB_SERVER_URL") + "/" + env("GITHUB_REPOSITORY") + "/actions/runs/" +
              env("GITHUB_RUN_ID")};
      break;
    case CISystem::GitlabCICD:
      out << "ci-publish is currently running on Gitlab CI/CD\n";
      ciContext.gitlabCICD = platform::gitlabCICDContext{
          env("GITLAB_USER_NAME"), env("GITLAB_USER_EMAIL"), env("CI_COMMIT_SHA"),
          env("CI_COMMIT_REF_NAME"), env("CI_PIPELINE_URL")};
      break;
  }
  return ciContext;
}

// The pipeline's tag when it builds a tag, else its commit; sent as is (no tag rules).
std::string getCITag(const CIEnvironment& env) {
  switch (detectCISystem(env)) {
    case CISystem::AzurePipelines:
      // A branch ref such as refs/heads/main yields the commit; a ref such as refs/tags/v1 yields
      // BUILD_SOURCEBRANCHNAME.
      return env("BUILD_SOURCEBRANCH").starts_with("refs/tags/") ? env("BUILD_SOURCEBRANCHNAME")
                                                                 : env("BUILD_SOURCEVERSION");
    case CISystem::GithubActions:
      return env("GITHUB_REF_TYPE") == "tag" ? env("GITHUB_REF_NAME") : env("GITHUB_SHA");
    case CISystem::GitlabCICD:
      // GitLab falls through to the return after the switch, which uses CI_COMMIT_TAG when it is
      // non-empty and the commit otherwise.
      break;
  }
  return !env("CI_COMMIT_TAG").empty() ? env("CI_COMMIT_TAG") : env("CI_COMMIT_SHA");
}

// Everything up to the summary, without any request: the files, the archive (removed again when
// this returns), the CI context and tag.
void dryRun(const Context& ctx, const std::string& name, const std::string& appDir) {
  // Packing comes first, so an unsupported CI system is reported only after the archive has been
  // built.
  AppArchive archive = packApp(ctx, appDir);
  const CIEnvironment env{ctx.getenv};
  const platform::context ciContext = getCIContext(env, ctx.messages());
  publication::DryRunSummary summary = publication::summarizeDryRun(
      name, getCITag(env), appDir, std::move(archive.packed), archive.file.path());
  summary.context = platform::encode(ciContext);
  printDryRun(ctx, summary);
}

void runCIPublish(const Context& ctx, const std::vector<std::string>& args,
                  const PublicationFlags& flags) {
  // The JSON rule is checked first, before the update check and before any file is read.
  requireDryRunForJson(ctx, flags);
  // A dry run skips the update check, so it makes no request at all.
  if (!flags.dryRun) checkForCLIUpdates(ctx);
  // The app is opened before the name is checked, so a settings or Python error is reported even
  // when NAME is missing.
  const CIApp ciApp = openCIApp(ctx);
  if (args.empty() || args[0].empty()) {
    throw Error(
        "please enter the name of the app as a positional argument 'ostrel-cli ci-publish "
        "<NAME>'.");
  }
  if (flags.dryRun) return dryRun(ctx, args[0], ciApp.dir);
  // Credentials are not proven separately, so getApp is the first request.
  const platform::API api = newAPI(ctx, platform::Verify::No);
  const platform::App app = platform::getApp(api, args[0]);
  const AppArchive archive = packApp(ctx, ciApp.dir);
  const CIEnvironment env{ctx.getenv};
  const platform::context ciContext = getCIContext(env, ctx.messages());
  const std::string tag = getCITag(env);
  // The lambda captures api, app, ciContext, tag and ciApp by reference; all are locals that
  // outlive the uploadAndFollow call.
  uploadAndFollow(
      ctx, api, archive, tag, flags.noWait,
      [&](const std::string& archivePath, const platform::UploadProgressCallback& progress) {
        return platform::ciPublish(api, app, ciContext, tag, ciApp.config.PythonVersion,
                                   archivePath, progress);
      },
      {.reporter = DeploymentView::Reporter::PlainLines,
       .monitoringFailed = "INFO: Encountered an error during monitoring of deployment"});
}

}  // namespace

cli::Command& addCiPublishCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-publish <NAME>";
  cmd->shortHelp = "Publish the app (for CI use only).";
  cmd->longHelp = "Publish the (current state of the) app to the platform (for CI use only).";
  cmd->args = cli::ArgRule::any();
  // Shared with the handler so the pointers bound by addPublicationFlags stay valid for as long as
  // the command exists.
  auto flags = std::make_shared<PublicationFlags>();
  addPublicationFlags(*cmd, flags.get());
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    runCIPublish(ctx, args, *flags);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
