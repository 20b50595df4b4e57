#include <filesystem>
#include <system_error>

#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

void runCiTest(const Context& ctx) {
  checkForCLIUpdates(ctx);
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw Error("cannot determine current working directory");
  const runtime::ostrelConfig config =
      runtime::readOstrelConfigFile((cwd / runtime::kOstrelConfigFileName).string());
  runtime::pythonVersionCheckCI(config, ctx.runner, ctx.out);
  // Any entry named tests counts, a plain file too: the test runner reports what it finds.
  if (!runtime::existsOrThrow((cwd / "tests").string())) throw Error("no tests folder found");

  sys::ProcessSpec python;
  python.program = "python3";
  python.args = {"-m", "unittest", "discover", "-s", "tests"};
  python.stdinMode = sys::Stream::Discard;
  if (!ctx.runner.run(python).ok()) {
    // A failing test fails the pipeline step; the test runner has said everything.
    throw ExitStatus{1};
  }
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
