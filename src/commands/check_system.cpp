
/*
 * Implements `check-system`. Two flags select the isolation mode to check and the verbosity, and
 * runCheckSystem turns them into SystemCheckOptions for runtime::runSystemCheck. The checked mode
 * comes from --docker alone; the configured mode is passed alongside it.
 */
#include "commands/commands.hpp"
#include "runtime/system_check.hpp"

namespace ostrel::commands {

namespace {

// Targets of the --docker and --verbose flags.
struct CheckSystemOptions {
  bool docker = false;
  bool verbose = false;
};

void runCheckSystem(const Context& ctx, const CheckSystemOptions& options) {
  runtime::SystemCheckOptions check;
  // --docker picks Docker and its absence picks Venv, whatever the account is configured with. For
  // example, an account configured for docker is still checked for venv when --docker is not
  // given.
  check.mode = options.docker ? runtime::IsolationMode::Docker : runtime::IsolationMode::Venv;
  check.verbosity = options.verbose ? runtime::Verbosity::Verbose : runtime::Verbosity::Silent;
  check.configuredMode = configuredIsolationMode(ctx);
  // Only the venv check gets a Python command and only the docker check gets a user-directory
  // volume; the other field keeps its default.
  if (check.mode == runtime::IsolationMode::Venv) {
    check.pythonCommand = pythonCommand(ctx);
  } else {
    check.volume = runtime::userDirectoryVolume(ctx.getenv);
  }
  check.addresses = runtime::builtInProbeAddresses();
  // Failed checks are reported, not raised: the command ends with status 0 either way.
  runtime::runSystemCheck(check, ctx.runner, ctx.out);
}

}  // namespace

cli::Command& addCheckSystemCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "check-system";
  cmd->shortHelp = "Check if software environment is ready for ostrel apps.";
  cmd->longHelp =
      "Check if software environment is ready for ostrel apps.\nThe following checks are "
      "performed:\n\ndefault:\n\n- OS has internet access\n- OS can access PyPI\n- OS can access "
      "OSTREL domains\n- Python (64-bit) is installed and configured\n\n--docker:\n\n- OS has "
      "internet access\n- Docker is running \n- Docker can use correct container\n- Docker has "
      "access to user directory\n- Docker has internet access\n- Docker can access PyPI\n- Docker "
      "can access OSTREL domains";
  cmd->args = cli::ArgRule::any();
  // The options live in a shared_ptr owned by the handler, which keeps the pointers bound by
  // addBool valid for as long as the command exists.
  auto options = std::make_shared<CheckSystemOptions>();
  cmd->flags.addBool("docker", "", false, "Run check-system for docker configuration",
                     &options->docker);
  cmd->flags.addBool("verbose", "", false, "Give more output", &options->verbose);
  cmd->run = [&ctx, options](cli::Command&, const std::vector<std::string>&) {
    runCheckSystem(ctx, *options);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
