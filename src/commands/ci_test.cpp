/*
 * Implements `ci-test`: after the update check and the pipeline app check, it runs the unittest
 * discovery command, provided a tests entry exists in the working folder.
 */
#include "commands/ci_app.hpp"
#include "commands/commands.hpp"
#include "runtime/app_config.hpp"
#include "runtime/ci_commands.hpp"

namespace ostrel::commands {

namespace {

void runCiTest(const Context& ctx) {
  // The update check runs before openCIApp, so it happens even when the app folder turns out to be
  // unusable.
  checkForCLIUpdates(ctx);
  const CIApp app = openCIApp(ctx);
  // Any entry named tests counts, a plain file too: the test runner reports what it finds.
  if (!runtime::existsOrThrow(app.dir + "/tests")) throw Error("no tests folder found");
  runtime::runCIStep(ctx.runner, runtime::ciTestCommand());
}

}  // namespace

cli::Command& addCiTestCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-test";
  cmd->shortHelp = "Perform unittests (for CI use only).";
  cmd->longHelp =
      "Execute unittests which are found inside the tests folder.\nThe following command is "
      "executed: python -m unittest discover -s tests.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>&) { runCiTest(ctx); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
