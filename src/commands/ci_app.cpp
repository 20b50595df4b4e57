/*
 * Opens the app for the pipeline commands: the working folder, its settings file, and a Python
 * version check of those settings run before returning.
 */
#include "commands/ci_app.hpp"

#include <filesystem>

#include "error.hpp"
#include "runtime/python_check.hpp"

namespace ostrel::commands {

CIApp openCIApp(const Context& ctx) {
  // A nonzero error means the working folder could not be determined; nothing is read in that
  // case.
  if (ctx.workingFolder.error != 0) throw Error("cannot determine current working directory");
  const std::filesystem::path cwd = ctx.workingFolder.path;
  CIApp app{cwd.string(),
            runtime::readOstrelConfigFile((cwd / runtime::kOstrelConfigFileName).string())};
  runtime::pythonVersionCheckCI(app.config, ctx.runner, ctx.messages());
  return app;
}

}  // namespace ostrel::commands
