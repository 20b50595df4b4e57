#include <iostream>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/unrecoverable.hpp"
#include "commands/commands.hpp"
#include "config/migration.hpp"
#include "config/paths.hpp"

namespace ostrel::commands {

int Execute(int argc, char** argv) {
  try {
    std::unique_ptr<cli::Command> root = buildCommandTree();
    cli::addHelpCommand(*root);
    cli::addCompletionCommand(*root);  // usable, but not listed in help

    // Even help needs the home folder: the legacy layout is converted before anything else.
    std::string credentials = config::credentialsFilePath();
    std::string configuration = config::configurationFilePath();
    config::mergeConfiguration(credentials, configuration, std::cout);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
      cli::executeCommandLine(*root, args, std::cout);
    } catch (const cli::UsageError& e) {
      std::cout.flush();
      cli::reportUsageError(e, std::cerr);
      std::cerr.flush();
      std::cout << e.what() << std::endl;
      return 1;
    }
    std::cout.flush();
    return 0;
  } catch (const std::exception& e) {
    return cli::handleUnrecoverableError(e, std::cout);
  } catch (...) {
    return cli::handleUnrecoverableError(Error("unknown error"), std::cout);
  }
}

}  // namespace ostrel::commands
