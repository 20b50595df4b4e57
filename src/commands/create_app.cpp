/*
 * Registers 'create-app', which checks the flags and asks the system service for the latest SDK
 * version. It then creates the app folder (unless the name is '.') and copies the chosen template
 * tree into it with that version. Flag errors and service failures come before anything touches
 * the disk. Folder and copy errors are rethrown with the name and the underlying message.
 */
#include <fmt/format.h>

#include <filesystem>
#include <ostream>
#include <system_error>

#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_templates.hpp"
#include "sys/paths.hpp"

namespace ostrel::commands {

namespace {

struct CreateAppOptions {
  std::string name;
  bool demo = false;
  std::string appType;
};

// The template the flags ask for; the flags are checked before anything else happens.
std::string_view chooseTemplate(const CreateAppOptions& options) {
  // Checked first: any other value, an empty one included, fails before --demo is looked at.
  if (options.appType != "tree" && options.appType != "simple") {
    throw Error("--app-type flag must be one of ('tree', 'simple')");
  }
  // --app-type defaults to 'simple', so with --demo only that value passes. For example, '--demo
  // --app-type tree' throws here, while '--demo' alone yields the demo template.
  if (options.demo && options.appType != "simple") {
    throw Error("--app-type cannot be used in combination with --demo flag");
  }
  if (options.demo) return runtime::demoTemplate;
  return options.appType == "simple" ? runtime::simpleTemplate : runtime::treeTemplate;
}

void runCreateApp(const Context& ctx, const CreateAppOptions& options) {
  const std::string_view top = chooseTemplate(options);
  const platform::systemAPI system = newSystemAPI(ctx, platform::UpdateCheck::Run);
  // Asked before the folder exists, so a failing service leaves nothing behind.
  const std::string sdkVersion = system.getLatestSDKVersion();

  // '.' means the working directory itself: no folder is created and the files are copied straight
  // into it.
  const bool here = options.name == ".";
  if (!here) {
    try {
      runtime::createAppFolder(ctx.workingFolder, options.name);
    } catch (const Error& e) {
      throw Error(fmt::format(
          "unable to create folder with name '{}' in the current working directory ({})",
          options.name, e.what()));
    }
  }
  // For '.', this resolves to the working folder itself; otherwise it resolves to the folder just
  // created there.
  const std::filesystem::path appDir = std::filesystem::path(absolutePath(ctx, options.name));
  try {
    runtime::copyAppFiles(runtime::templateTree(top), appDir, sdkVersion);
  } catch (const Error& e) {
    throw Error(fmt::format("unable to copy files to the app directory ({})", e.what()));
  }
  if (here) {
    ctx.out << "Successfully created app in the current working directory.\n";
  } else {
    ctx.out << fmt::format(
        "Successfully created app with name '{}' in the current working directory.\n",
        options.name);
  }
}

}  // namespace

cli::Command& addCreateAppCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "create-app <NAME>";
  cmd->shortHelp = "Create a new OSTREL app.";
  cmd->longHelp =
      "Create a new OSTREL app with the given name within the current working directory using the "
      "latest SDK, as a starting point for development. If '.' is used as <NAME> the app will be "
      "created directly inside the current working directory.";
  cmd->args = cli::ArgRule::exactly(1);
  auto options = std::make_shared<CreateAppOptions>();
  cmd->flags.addBool("demo", "", false, "Generate a demo app, including examples and comments.",
                     &options->demo);
  cmd->flags
      .addString("app-type", "", "simple",
                 "Type of app to be generated (default: 'simple'). Mutually exclusive with "
                 "--demo flag.",
                 &options->appType)
      .completion = {
      .candidates =
          [](const std::vector<std::string>&) {
            return std::vector<cli::Candidate>{
                {std::string(runtime::simpleTemplate), "a single entity"},
                {std::string(runtime::treeTemplate), "a folder entity with child entities"}};
          },
      .fileNames = false};
  cmd->run = [&ctx, options](cli::Command&, const std::vector<std::string>& args) {
    // A copy, so the positional name never changes the shared flag object; ArgRule::exactly(1)
    // guarantees args.at(0) exists.
    CreateAppOptions given = *options;
    given.name = args.at(0);
    runCreateApp(ctx, given);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
