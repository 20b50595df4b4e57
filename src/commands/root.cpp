#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/parser.hpp"
#include "cli/unrecoverable.hpp"
#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "config/migration.hpp"
#include "config/paths.hpp"

namespace ostrel::commands {

namespace {

// Whether the command that ran was asked for a JSON document: its standard output then stays
// free of anything else, the fatal-error line included.
bool jsonRequested(cli::Command& root, const std::vector<std::string>& args) {
  try {
    const cli::Flag* flag = cli::findCommand(root, args).command.flags.find(kJsonFlag);
    return flag != nullptr && flag->type == cli::FlagType::Bool && flag->boolValue;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int executeCommandLine(Context& ctx, const std::vector<std::string>& args) {
  try {
    std::unique_ptr<cli::Command> root = buildCommandTree(ctx);
    cli::addHelpCommand(*root, ctx.out);
    cli::addCompletionCommand(*root, ctx.out);  // usable, but not listed in help

    // Even help needs the home folder: the legacy layout is converted before anything else.
    config::mergeConfiguration(config::credentialsFilePath(ctx.home),
                               config::configurationFilePath(ctx.home), ctx.out);
    try {
      cli::executeCommandLine(*root, args, ctx.out);
    } catch (const cli::UsageError& e) {
      ctx.out.flush();
      cli::reportUsageError(e, ctx.err);
      ctx.err.flush();
      ctx.out << e.what() << std::endl;
      return 1;
    } catch (const std::exception& e) {
      if (!jsonRequested(*root, args)) throw;
      ctx.out.flush();
      return cli::handleUnrecoverableError(e, ctx.err);
    }
    ctx.out.flush();
    return 0;
  } catch (const ExitStatus& status) {
    ctx.out.flush();
    return status.code;
  } catch (const std::exception& e) {
    return cli::handleUnrecoverableError(e, ctx.out);
  } catch (...) {
    return cli::handleUnrecoverableError(Error("unknown error"), ctx.out);
  }
}

int Execute(int argc, char** argv) {
  std::optional<Context> ctx;
  try {
    ctx.emplace(processContext());
  } catch (const std::exception& e) {
    return cli::handleUnrecoverableError(e, std::cout);
  }
  return executeCommandLine(*ctx, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace ostrel::commands
