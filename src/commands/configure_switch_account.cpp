/*
 * Registers 'configure switch-account', which makes another configured account the active one.
 * Under the configuration lock it reads the file, lets the developer pick an account, marks that
 * account active with switchAccount and writes the whole file back.
 */
#include <ostream>

#include "commands/account_dialog.hpp"
#include "commands/commands.hpp"
#include "config/accounts.hpp"
#include "config/paths.hpp"
#include "config/store.hpp"
#include "ui/control_characters.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {

namespace {

void runSwitchAccount(const Context& ctx) {
  const std::string path = configurationPath(ctx);
  // Held from before the read until after the write, including while the selection prompt waits,
  // so another run's change cannot be lost in between.
  const config::ConfigurationLock lock = lockConfiguration(ctx);  // until the file is written
  config::configurationData data = config::readConfigurationFile(path);
  std::string name = promptSelectAccount(data.accounts, ctx.prompt);
  config::switchAccount(data, name);
  config::createTOMLFile(data, path);
  // The chosen name comes from the file, so it is escaped before it reaches the terminal.
  ctx.out << "Successfully switched to '" << ui::escapeControlCharacters(name) << "'" << std::endl;
}

}  // namespace

cli::Command& addConfigureSwitchAccountCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "switch-account";
  cmd->shortHelp = "Switch to another configuration account.";
  cmd->longHelp =
      "Switch to another configuration account, without needing to reconfigure the current active "
      "account.";
  cmd->args = cli::ArgRule::any();
  // The account is chosen in the dialogue: nothing is typed after the command.
  cmd->argumentCompletion = cli::ValueCompletion::nothing();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>& args) {
    if (!args.empty()) {
      throw Error("'configure switch-account' does not take positional arguments");
    }
    runSwitchAccount(ctx);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
