#pragma once
// What the pipeline commands (ci-install, ci-test, ci-publish) share: the app is the working
// folder, and its settings are checked against the pipeline's python3 first.
#include <string>

#include "commands/context.hpp"
#include "runtime/app_config.hpp"

namespace ostrel::commands {

// The app of a pipeline run.
struct CIApp {
  std::string dir;  // the working folder
  runtime::ostrelConfig config;
};

// Reads the working folder's ostrel.config.toml and runs the pipeline's Python check (printed
// on the messages stream). Throws "cannot determine current working directory" or the settings
// file's error.
CIApp openCIApp(const Context& ctx);

}  // namespace ostrel::commands
