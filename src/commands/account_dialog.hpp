#pragma once
// The questions of the configure dialogue and of the account commands: one prompt per account
// value, their validators, the dialogue that asks them in order with the credential check before
// the isolation mode, and the choice of an account.
#include <functional>
#include <map>
#include <string>

#include "config/accounts.hpp"
#include "config/store.hpp"
#include "runtime/isolation_mode.hpp"
#include "sys/environment.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {

using config::configurationAccount;
using config::configurationData;
using config::FileState;

// Proves environment, user name and token against the platform; throws Error when refused.
using CredentialCheck = std::function<void(const std::string& environment,
                                           const std::string& username, const std::string& token)>;

// Asks for the environment host, offering `present` (or the build's default environment when
// empty); refuses an address (hostNameValidator). Returns the answer trimmed.
std::string promptOstrelEnv(const std::string& present, ui::PromptIO& io);
// Asks for the e-mail address of the development account, offering `present`; returns it trimmed.
std::string promptOstrelDev(const std::string& present, ui::PromptIO& io);
// Asks for the token without echo; enter keeps `present` (refused when there is none). Returns
// the token trimmed.
std::string promptOstrelToken(const std::string& present, ui::PromptIO& io);
// Asks to choose "venv" or "docker", preselecting `present` (the stored text) when it is one of
// them.
runtime::IsolationMode promptIsolationMode(const std::string& present, ui::PromptIO& io);
// Asks for the folder of the Python installation, offering `present` or else the folder of
// python3 on the search path PATH read through `getenv`; the answer must hold an executable
// python3.
std::string promptPythonPath(const std::string& present, const sys::EnvironmentLookup& getenv,
                             ui::PromptIO& io);

// Refuses an environment typed as an address rather than a host name (anything with "/", so
// "https://host/" too) with "enter the host name only, e.g. dev.example.org".
ui::Validator hostNameValidator();
// Refuses an empty answer ("value is required") only when `presentToken` is empty too.
ui::Validator tokenValidator(const std::string& presentToken);
// Accepts a folder that holds an executable file named `command`; refuses an empty answer with
// "value is required" and others with "unable to find python at <answer>".
ui::Validator pythonPathValidator(const std::string& command);
// The folder holding the first file named `command` on the search path PATH read through
// `getenv`, or "" when none (or PATH is unset).
std::string getPythonFromPath(const std::string& command, const sys::EnvironmentLookup& getenv);

// Asks to choose one of the names of `accounts` ("Please select the account:"). Throws
// "please provide options to select from" when there are none, "interrupt" on Ctrl-C.
std::string promptSelectAccount(const std::map<std::string, configurationAccount>& accounts,
                                ui::PromptIO& io);

// The dialogue for one account: environment, user name and token, then "Verifying
// credentials..." and `check`, then the isolation mode and, for "venv", the Python folder
// (any other mode keeps no Python folder, whose default comes from the PATH of `getenv`). Returns
// the new values; `present` gives the defaults. Throws what a prompt or `check` throws, before
// asking anything further.
configurationAccount promptConfiguration(const configurationAccount& present,
                                         const CredentialCheck& check,
                                         const sys::EnvironmentLookup& getenv, ui::PromptIO& io);

// The whole configure dialogue for the account `name`, on the file content `data` (ignored when
// `state` is Absent) as read before it: asks to create a missing account, runs
// promptConfiguration on it and asks whether to make it active where that is a question (see
// ConfiguredAccount). Returns the outcome, to be applied to the file as it is when written
// (config::withConfiguredAccount); throws "configure aborted by user" when creation is refused,
// and whatever a prompt or `check` throws. Nothing is written here. `getenv` as for
// promptConfiguration.
config::ConfiguredAccount configureAccount(const std::string& name, FileState state,
                                           configurationData data, const CredentialCheck& check,
                                           const sys::EnvironmentLookup& getenv, ui::PromptIO& io);

}  // namespace ostrel::commands
