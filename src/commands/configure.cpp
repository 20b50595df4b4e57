#include <filesystem>
#include <optional>
#include <ostream>

#include "commands/account_completion.hpp"
#include "commands/account_dialog.hpp"
#include "commands/commands.hpp"
#include "config/accounts.hpp"
#include "config/paths.hpp"
#include "config/store.hpp"
#include "platform/api.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {

namespace {

struct ConfigureOptions {
  std::string name;  // the account to configure
};

// The file as it is now, or nullopt when there is none.
std::optional<config::configurationData> currentConfiguration(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return config::readConfigurationFile(path);
}

void runConfigure(const Context& ctx, const ConfigureOptions& options) {
  config::checkAccountName(options.name);
  config::createOstrelDir(config::ostrelPath(ctx.home));
  const std::string path = configurationPath(ctx);
  // The dialogue works on a reading taken without the lock: a prompt left waiting must not
  // hold up every other command that changes the file. The outcome is applied to the file as
  // it is once the lock is held.
  const std::optional<config::configurationData> before = currentConfiguration(path);
  auto check = [&ctx](const std::string& env, const std::string& dev, const std::string& token) {
    platform::makeAPI(env, dev, token, ctx.http()).verifyCredentials();
  };
  const config::ConfiguredAccount configured = configureAccount(
      options.name, before ? config::FileState::Present : config::FileState::Absent,
      before.value_or(config::configurationData{}), check, ctx.getenv, ctx.prompt);

  const config::ConfigurationLock lock = lockConfiguration(ctx);  // until the file is written
  const config::configurationData data =
      config::withConfiguredAccount(currentConfiguration(path), configured);
  try {
    config::createTOMLFile(data, path);
  } catch (const Error&) {
    throw Error("unable to generate a configuration file");
  }
  ctx.out << "The CLI is now ready to be used for development on the OSTREL platform" << std::endl;
}

}  // namespace

cli::Command& addConfigureCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "configure";
  cmd->shortHelp = "Configure your development account (e.g. set username and token).";
  cmd->longHelp =
      "Configure your development account, consisting of: \n  - isolation mode (e.g. 'venv' or "
      "'docker')\n  - python path\n  - environment\n  - username\n  - token\n\nA configuration "
      "file will be written to the '.ostrel' folder in your user home directory.\n  - Windows: "
      "this is the directory set in the USERPROFILE environment variable\n  - Linux: this is the "
      "directory set in the HOME environment variable\n\nBy using the --name flag you can "
      "configure a specific account (default=\"default\"). A new\nconfiguration account is created "
      "if it does not yet exist.";
  cmd->args = cli::ArgRule::any();
  auto options = std::make_shared<ConfigureOptions>();
  cmd->flags.addString("name", "", "default", "Configure a specific account", &options->name)
      .completion = accountNameCompletion(ctx);
  cmd->argumentCompletion = cli::ValueCompletion::nothing();
  cmd->run = [&ctx, options](cli::Command&, const std::vector<std::string>& args) {
    if (!args.empty()) throw Error("'configure' does not take positional arguments");
    runConfigure(ctx, *options);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
