/*
 * Registers 'configure delete-account', which removes one account from the user configuration file
 * after the developer picks it in a dialogue and confirms. The read, the dialogue and the write
 * all happen under the configuration lock, so no other run can change the file between the read
 * and the write. Declining throws before anything is changed.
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

void runDeleteAccount(const Context& ctx) {
  const std::string path = configurationPath(ctx);
  // The lock is taken before the read, so the file written at the end is exactly this read plus
  // the deletion. It stays held while the prompts wait.
  const config::ConfigurationLock lock = lockConfiguration(ctx);  // until the file is written
  config::configurationData data = config::readConfigurationFile(path);
  ui::PromptIO& io = ctx.prompt;
  std::string name = promptSelectAccount(data.accounts, io);
  // The name is escaped only for display in the question and the success line; deleteAccount gets
  // the raw name.
  const std::string shownName = ui::escapeControlCharacters(name);
  bool confirmed = ui::askConfirm(
      {.message = "Are you sure you want to delete '" + shownName +
                  "' as configured account? This will not delete your account from the "
                  "environment it is registered on!",
       .defaultYes = false},
      io);
  // Nothing has been written yet, so declining leaves the file as it was.
  if (!confirmed) throw Error("account deletion was aborted by the user");

  // deleteAccount changes data in place. Any warning it returns is printed before the write, and
  // the file is written either way.
  config::DeletionWarning warning = config::deleteAccount(data, name);
  if (warning != config::DeletionWarning::None) {
    ctx.out << config::deletionWarningText(warning) << "\n";
  }
  config::createTOMLFile(data, path);
  ctx.out << "Successfully deleted '" << shownName << "'" << std::endl;
}

}  // namespace

cli::Command& addConfigureDeleteAccountCommand(cli::Command& parent, Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "delete-account";
  cmd->shortHelp = "Delete a specific configuration account.";
  cmd->longHelp =
      "Delete a specific configuration account. This will not delete your account from the "
      "environment it is registered on!";
  cmd->args = cli::ArgRule::any();
  // The account is chosen in the dialogue: nothing is typed after the command.
  cmd->argumentCompletion = cli::ValueCompletion::nothing();
  cmd->run = [&ctx](cli::Command&, const std::vector<std::string>& args) {
    if (!args.empty()) {
      throw Error("'configure delete-account' does not take positional arguments");
    }
    runDeleteAccount(ctx);
  };
  return parent.addCommand(std::move(cmd));
}

}  // namespace ostrel::commands
