#include <algorithm>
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

// Whether the command line asks for a JSON document: standard output then stays free of anything
// else, the notices of the legacy migration and the fatal-error line included. Found on a tree of
// its own before anything runs, because parsing marks the flags it meets as given.
bool jsonRequested(Context& ctx, const std::vector<std::string>& args) {
  // Only a word starting with --json can set the flag. Without one the probe is skipped: its
  // parse fails on words of the real tree such as --help, and the first exception thrown costs
  // the static executable several milliseconds (its unwinder sorts every frame entry once).
  const std::string word = std::string("--") + kJsonFlag;
  if (std::none_of(args.begin(), args.end(),
                   [&](const std::string& arg) { return arg.rfind(word, 0) == 0; })) {
    return false;
  }
  try {
    std::unique_ptr<cli::Command> probe = buildCommandTree(ctx);
    cli::FoundCommand found = cli::findCommand(*probe, args);
    cli::parseFlags(found.command, found.args);
    const cli::Flag* flag = found.command.flags.find(kJsonFlag);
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

    const bool json = jsonRequested(ctx, args);
    try {
      // Even help needs the home folder: the legacy layout is converted before anything else.
      config::mergeConfiguration(config::credentialsFilePath(ctx.home),
                                 config::configurationFilePath(ctx.home), json ? ctx.err : ctx.out);
      cli::executeCommandLine(*root, args, ctx.out);
    } catch (const cli::UsageError& e) {
      ctx.out.flush();
      cli::reportUsageError(e, ctx.err);
      ctx.err.flush();
      ctx.out << e.what() << std::endl;
      return 1;
    } catch (const std::exception& e) {
      if (!json) throw;
      ctx.out.flush();
      return cli::handleUnrecoverableError(e, ctx.err);
    }
    ctx.out.flush();
    // A full disk or a closed output shows only in the stream's state; the run failed all the same.
    if (!ctx.out) {
      return cli::handleUnrecoverableError(Error("could not write to standard output"), ctx.err);
    }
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
