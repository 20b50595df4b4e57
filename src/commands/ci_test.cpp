#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands/commands.hpp"
#include "platform/system_api.hpp"
#include "runtime/app_config.hpp"
#include "runtime/python_check.hpp"
#include "sys/process.hpp"

namespace ostrel::commands {

namespace {

void runCiTest() {
  platform::checkForCLIUpdates();
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw Error("cannot determine current working directory");
  const runtime::ostrelConfig config =
      runtime::readOstrelConfigFile((cwd / runtime::kOstrelConfigFileName).string());
  runtime::pythonVersionCheckCI(config);
  // Any entry named tests counts, a plain file too: the test runner reports what it finds.
  if (!runtime::existsOrThrow((cwd / "tests").string())) throw Error("no tests folder found");

  sys::ProcessSpec python;
  python.program = "python3";
  python.args = {"-m", "unittest", "discover", "-s", "tests"};
  python.stdinMode = sys::Stream::Discard;
  const sys::ProcessResult result = sys::systemProcessRunner().run(python);
  if (result.notStarted()) throw Error(result.error);
  if (!result.ok()) {
    // A failing test fails the pipeline step; the test runner has said everything.
    std::cout.flush();
    std::exit(1);
  }
}

}  // namespace

cli::Command& addCiTestCommand(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "ci-test";
  cmd->shortHelp = "Perform unittests (for CI use only).";
  cmd->longHelp =
      "Execute unittests which are found inside the tests folder.\nThe following command is "
      "executed: python -m unittest discover -s tests.";
  cmd->args = cli::ArgRule::any();
  cmd->run = [](cli::Command&, const std::vector<std::string>&) { runCiTest(); };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
