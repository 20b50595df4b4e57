#pragma once
// Rules for the accounts of the configuration file: how a new account starts, which account
// becomes active, how accounts are listed, switched and deleted, and how tokens are masked.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/store.hpp"

namespace ostrel::config {

// `text` for display: every byte but the last four replaced by "*"; texts of four bytes or fewer
// become all "*".
std::string mask(const std::string& text);

// Throws ostrel::Error "the account name is not valid UTF-8" for a `name` that the configuration
// file could not hold (TOML text is UTF-8).
void checkAccountName(const std::string& name);

// Whether the configuration file already exists when configure starts.
enum class FileState { Absent, Present };

// The values an account named `name` starts from when configure creates it. Without a file it is
// a "venv" account whose environment is empty for "default" and "<name>.<platform domain>"
// otherwise; in an existing `data` it takes "<name>.<platform domain>" and the isolation mode,
// Python folder and user name of the account "default" when there is one (token always empty).
configurationAccount newAccountSeed(const std::string& name, FileState state,
                                    const configurationData& data);

// Whether configure must ask to make `target` active in `data` (which already holds it): only
// when there are other accounts and `target` is not the active one already.
bool activeQuestionNeeded(const configurationData& data, const std::string& target);

// What configure settled for one account: its new values, and whether the dialogue made it the
// active account (a new file, the only account, or a yes to the question).
struct ConfiguredAccount {
  std::string name;
  configurationAccount values;
  bool activate = false;
};

// The file to write for `configured`, applied to the file as it is when the change is written
// (`current`; nullopt when there is none), which other runs may have changed since the dialogue
// read it: without a file, a new one (version 1) holding only that account, active; otherwise
// `current` with the account set (the other accounts, the version and the active name kept) and
// made active when `configured.activate` says so or it is the only account.
configurationData withConfiguredAccount(const std::optional<configurationData>& current,
                                        const ConfiguredAccount& configured);

// The header of the account table.
std::vector<std::string> accountTableHeader();
// One row per account of `data`, in name order: name (with " (currently active)" for the active
// one), environment, user name, masked token, isolation mode, Python folder.
std::vector<std::vector<std::string>> accountTableRows(const configurationData& data);

// The accounts of `data` for scripts, in the table's order: one object per account with the keys
// name, active (a boolean), ostrel_env, ostrel_dev, ostrel_token (masked as in the table),
// isolation_mode and python_path.
nlohmann::ordered_json accountsJson(const configurationData& data);

// Makes `name` the active account of `data`, with the layout version written as 1.
void switchAccount(configurationData& data, const std::string& name);

// The warning a deletion prints, if any.
enum class DeletionWarning { None, OnlyAccount, ActiveAccount };
// Removes `name` from `data` and settles the active name: empty when no account is left,
// "default" when the active account was removed, unchanged otherwise; version becomes 1.
DeletionWarning deleteAccount(configurationData& data, const std::string& name);
// The warning line for `warning` (empty for None).
std::string deletionWarningText(DeletionWarning warning);

}  // namespace ostrel::config
