#include "commands/ci_app.hpp"

#include <filesystem>
#include <system_error>

#include "error.hpp"
#include "runtime/python_check.hpp"

namespace ostrel::commands {

CIApp openCIApp(const Context& ctx) {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw Error("cannot determine current working directory");
  CIApp app{cwd.string(),
            runtime::readOstrelConfigFile((cwd / runtime::kOstrelConfigFileName).string())};
  runtime::pythonVersionCheckCI(app.config, ctx.runner, ctx.messages());
  return app;
}

}  // namespace ostrel::commands
