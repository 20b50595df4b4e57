/*
 * Implements publish. It applies the deprecated positional forms, resolves the app folder, and
 * checks the Python version in venv mode. It then settles the tag from --tag or the Git tag at
 * HEAD. It either performs a dry run locally or fetches the registered app from the platform and
 * hands packing, upload and following to the shared flow. Every local check runs before the first
 * request, and a dry run sends none.
 */
#include <filesystem>
#include <ostream>

#include "commands/answer_yes.hpp"
#include "commands/app_launch.hpp"
#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "commands/publication_flags.hpp"
#include "commands/publication_flow.hpp"
#include "platform/credentials.hpp"
#include "platform/resources.hpp"
#include "platform/system_api.hpp"
#include "publication/dry_run.hpp"
#include "publication/version_tag.hpp"
#include "runtime/app_config.hpp"
#include "runtime/app_dir_argument.hpp"
#include "runtime/python_check.hpp"
#include "sys/paths.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {
namespace {

struct PublishOptions {
  std::string registeredName;
  std::string appDir;
  std::string tag;
  PublicationFlags publication;
  bool yes = false;
};

// The flags as given with the deprecated positional forms (APPNAME, then TAG) applied.
PublishOptions readOptions(const Context& ctx, PublishOptions options,
                           const std::vector<std::string>& args) {
  // Warnings go to the messages stream, so a JSON document stays alone on standard output.
  std::ostream& out = ctx.messages();
  // For example, `publish myapp v1` sets appDir to "myapp", sets registeredName to "myapp" when it
  // is empty, and sets the tag to "v1", each with a warning. Giving neither positional arguments
  // nor --registered-name throws.
  if (!args.empty()) {
    const std::string& appName = args[0];
    options.appDir = appName;
    out << runtime::deprecatedAppNameWarning(appName) << '\n';
    if (options.registeredName.empty()) {
      out << "WARNING: automatically setting the registered name to <APPNAME> will be "
             "removed in the future. Please provide the registered name explicitly using "
             "'--registered-name "
          << appName << "'.\n";
      options.registeredName = appName;
    }
  } else if (options.registeredName.empty()) {
    throw Error("flag '--registered-name' is required");
  }
  // A tag is taken only from the second word. ArgRule::atMost(2) rules out a third.
  if (args.size() == 2) {
    options.tag = args[1];
    out << "WARNING: providing the <TAG> as an argument will be removed in the future. "
           "Please provide the tag using '--tag "
        << options.tag << "'.\n";
  }
  return options;
}

// The tag to publish: the given one (confirmed when the git tag at HEAD differs), else the git
// tag at HEAD; then checked against the tag rules.
std::string settleTag(ui::PromptIO& prompt, const std::string& given, const std::string& appDir) {
  std::string gitTag;
  std::string gitError;
  // A Git lookup error is kept rather than thrown, since it matters only when no tag is given.
  try {
    gitTag = publication::getAppTag(appDir);
  } catch (const Error& error) {
    gitError = error.what();
  }
  std::string tag = given;
  if (!given.empty()) {
    // If the Git tag cannot be read, the given tag is used without asking. For example, given "v2"
    // with HEAD on "v1", the user is asked, with no as the default; declining throws the
    // difference.
    if (gitError.empty() && gitTag != given) {
      std::string difference =
          "the provided tag (" + given + ") differs from the app's Git tag (" + gitTag + ")";
      bool proceed = ui::askConfirm(
          {.message = difference + ". Do you want to continue anyway?", .defaultYes = false},
          prompt);
      if (!proceed) throw Error(difference);
    }
  } else if (!gitError.empty()) {
    throw Error(gitError + ". Please provide an explicit tag using the flag '--tag'");
  } else {
    tag = gitTag;
  }
  // Both a given tag and a Git tag must pass the tag rules.
  publication::validateTag(tag);
  return tag;
}

// Everything up to the summary, without any request: the local steps, then the archive, which
// is removed again when this returns.
void dryRun(const Context& ctx, const PublishOptions& options, const std::string& appDir,
            const std::string& tag) {
  // The archive is really packed, so the summary reports the actual files and path.
  AppArchive archive = packApp(ctx, appDir);
  printDryRun(ctx, publication::summarizeDryRun(options.registeredName, tag, appDir,
                                                std::move(archive.packed), archive.file.path()));
}

void runPublish(const Context& ctx, const PublishOptions& options) {
  // A --json without --dry-run is rejected before any work.
  requireDryRunForJson(ctx, options.publication);
  ui::PromptIO prompt = messagesPrompt(ctx);
  const std::string appDir = absolutePath(ctx, options.appDir);
  // Publishing needs no mode of its own: only venv compares the local Python version.
  const std::optional<runtime::IsolationMode> mode = configuredIsolationMode(ctx);
  const runtime::ostrelConfig appConfig =
      runtime::readOstrelConfigFile(appDir + "/" + runtime::kOstrelConfigFileName);
  if (mode == runtime::IsolationMode::Venv) {
    runtime::pythonVersionCheck(appConfig, runtime::Confirm::Yes, pythonCheckIO(ctx, prompt));
  }
  const std::string tag = settleTag(prompt, options.tag, appDir);
  // A dry run returns before the update check and before any API request.
  if (options.publication.dryRun) return dryRun(ctx, options, appDir, tag);

  checkForCLIUpdates(ctx);
  const platform::API api = newAPI(ctx, platform::Verify::Yes);
  // The registered app is fetched before the archive is packed, so an unknown name fails before
  // any packing.
  const platform::App app = platform::getApp(api, options.registeredName);
  const AppArchive archive = packApp(ctx, appDir);
  uploadAndFollow(
      ctx, api, archive, tag, options.publication.noWait,
      [&](const std::string& archivePath, const platform::UploadProgressCallback& progress) {
        // The lambda captures api, app, tag and appConfig by reference. All of them live until
        // uploadAndFollow returns.
        return platform::publish(api, app, tag, appConfig.PythonVersion, archivePath, progress);
      },
      {.reporter = DeploymentView::Reporter::Spinner,
       .monitoringFailed = "INFO: Encountered an error during monitoring of deployment. Use the "
                           "`apps` command to see the current status of the deployment."});
}

}  // namespace

cli::Command& addPublishCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "publish --registered-name <NAME>";
  cmd->shortHelp = "Publish the app.";
  cmd->longHelp =
      "Publish the (current state of the) app to the platform under the specified registered name.";
  // Allows up to two deprecated positional arguments: the app name, then the tag.
  cmd->args = cli::ArgRule::atMost(2);
  // The flags are held by a shared_ptr, so the run lambda keeps them alive after this function
  // returns.
  auto flags = std::make_shared<PublishOptions>();
  cmd->flags.addString(
      "registered-name", "", "",
      "Registered name on the platform (see 'ostrel-cli apps') to publish the app to.",
      &flags->registeredName);
  addAppDirFlag(*cmd, &flags->appDir);
  cmd->flags.addString(
      "tag", "", "",
      "Used to identify the version of the app on the platform.\n"
      "The tag may contain letters, numbers, dots and hyphens, max. 20 characters and should be "
      "unique.\n"
      "If the app directory is a git repository and its HEAD is on a tag it will default to this "
      "tag",
      &flags->tag);
  addYesFlag(*cmd, &flags->yes);
  addPublicationFlags(*cmd, &flags->publication);
  cmd->run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
    applyYesFlag(flags->yes, ctx.prompt);
    // readOptions receives a copy of the flags, with --yes already applied to the prompt.
    runPublish(ctx, readOptions(ctx, *flags, args));
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
