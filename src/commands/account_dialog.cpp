/*
 * Prompts for the fields of one account and decides whether to make it active. Each prompt
 * function calls a ui::ask* helper with the present value as default or as a skip hint.
 * promptConfiguration asks in a fixed order: environment, developer, token, credential check,
 * isolation mode, then the Python path for venv only. configureAccount seeds a new account when
 * needed, runs promptConfiguration on it and settles activation. Validators return an error text
 * or nullopt.
 */
#include "commands/account_dialog.hpp"

#include <filesystem>
#include <optional>
#include <ostream>

#include "build_config.hpp"
#include "error.hpp"
#include "sys/paths.hpp"

namespace ostrel::commands {

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// `folder` joined with `name`, without a doubled separator.
std::string joined(const std::string& folder, const std::string& name) {
  // An empty folder gives the name alone; "/usr/bin/" and "/usr/bin" both give "/usr/bin/python3".
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A folder of the search path as it is shown and stored: cleaned, "" meaning the current one.
std::string cleanedFolder(const std::string& folder) {
  // An empty PATH entry means the current folder. lexically_normal turns "a/./b/" into "a/b/", and
  // the loop then drops the trailing slash; a bare "/" is kept.
  if (folder.empty()) return ".";
  std::string clean = std::filesystem::path(folder).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

std::string environmentHelp() {
  const std::string host = build::defaultEnvironment;
  return "Please provide the environment without the protocol, e.g. '" + host +
         "' instead of 'https://" + host + "/'. You can paste with right-click.";
}

}  // namespace

std::string promptOstrelEnv(const std::string& present, ui::PromptIO& io) {
  const std::string tail = present.empty() ? "(press enter to use default value):"
                                           : "(press enter to skip and keep current):";
  // The answer is trimmed, so pasted blanks around the host do not reach the configuration.
  return trimmed(ui::askText(
      {.message = "Please supply the development environment " + tail,
       .defaultValue = present.empty() ? std::string(build::defaultEnvironment) : present,
       .help = environmentHelp(),
       .validators = {ui::required(), hostNameValidator()}},
      io));
}

std::string promptOstrelDev(const std::string& present, ui::PromptIO& io) {
  std::string message = "Please supply the email address your development account is registered on";
  message += present.empty() ? ":" : " (press enter to skip and keep current):";
  return trimmed(ui::askText({.message = message,
                              .defaultValue = present,
                              .help = "You can paste your email address with right-click",
                              .validators = {ui::required()}},
                             io));
}

std::string promptOstrelToken(const std::string& present, ui::PromptIO& io) {
  std::string message = "Please supply the token for your development account";
  message += present.empty() ? ":" : " (press enter to skip and keep current):";
  std::string answer = ui::askPassword({.message = message,
                                        .help = "You can paste your token with right-click",
                                        .validators = {tokenValidator(present)}},
                                       io);
  // An empty answer keeps the present token unchanged; tokenValidator refuses an empty answer only
  // when there is no present token.
  return answer.empty() ? present : trimmed(answer);
}

runtime::IsolationMode promptIsolationMode(const std::string& present, ui::PromptIO& io) {
  using runtime::IsolationMode;
  const std::string answer = ui::askSelect(
      {.message = "Please select the isolation mode you want to use:",
       .options = {runtime::isolationModeName(IsolationMode::Venv),
                   runtime::isolationModeName(IsolationMode::Docker)},
       .defaultOption = present,
       .help = "The default way to use OSTREL is with the Python built-in virtual environment "
               "('venv')",
       .validators = {ui::required()}},
      io);
  return runtime::parseIsolationMode(answer);
}

std::string promptPythonPath(const std::string& present, const sys::EnvironmentLookup& getenv,
                             ui::PromptIO& io) {
  return ui::askText(
      {.message = "Please supply the path to your Python installation, e.g. "
                  "C:\\Users\\<USER>\\AppData\\Local\\Programs\\Python\\Python37 (press enter to "
                  "skip and keep current):",
       .defaultValue = present.empty() ? getPythonFromPath("python3", getenv) : present,
       .help = "You can paste the directory of the Python installation with right-click",
       .validators = {pythonPathValidator("python3")},
       .expected = "enter the folder that holds an executable python3"},
      io);
}

ui::Validator hostNameValidator() {
  return [](const std::string& answer) -> std::optional<std::string> {
    if (answer.find('/') == std::string::npos) return std::nullopt;  // "://" has one too
    return std::string("enter the host name only, e.g. dev.example.org");
  };
}

ui::Validator tokenValidator(const std::string& presentToken) {
  return [presentToken](const std::string& answer) -> std::optional<std::string> {
    if (answer.empty() && presentToken.empty()) return std::string("value is required");
    return std::nullopt;
  };
}

ui::Validator pythonPathValidator(const std::string& command) {
  return [command](const std::string& answer) -> std::optional<std::string> {
    if (answer.empty()) return std::string("value is required");
    // The answer must be a folder holding an executable named `command`, not the executable
    // itself.
    if (!sys::isExecutableFile(joined(answer, command)))
      return "unable to find python at " + answer;
    return std::nullopt;
  };
}

std::string getPythonFromPath(const std::string& command, const sys::EnvironmentLookup& getenv) {
  const std::optional<std::string> path = getenv("PATH");
  // With PATH unset, no default is offered.
  if (!path) return "";
  std::string rest = *path;
  // Entries are tried in PATH order, and the cleaned folder of the first match is returned. For
  // "/opt/py/:/usr/bin", "/opt/py/python3" is checked first and "/opt/py" returned if it
  // qualifies.
  for (;;) {
    size_t colon = rest.find(':');
    std::string folder = rest.substr(0, colon);
    std::string clean = cleanedFolder(folder);
    if (sys::isExecutableFile(joined(clean, command))) return clean;
    if (colon == std::string::npos) return "";
    rest.erase(0, colon + 1);
  }
}

std::string promptSelectAccount(const std::map<std::string, configurationAccount>& accounts,
                                ui::PromptIO& io) {
  std::vector<std::string> names;
  // A std::map gives the names in sorted order.
  for (const auto& [name, account] : accounts) names.push_back(name);
  return ui::askSelect(
      {.message = "Please select the account:", .options = names, .validators = {ui::required()}},
      io);
}

configurationAccount promptConfiguration(const configurationAccount& present,
                                         const CredentialCheck& check,
                                         const sys::EnvironmentLookup& getenv, ui::PromptIO& io) {
  configurationAccount result;
  result.ostrelEnv = promptOstrelEnv(present.ostrelEnv, io);
  result.ostrelDev = promptOstrelDev(present.ostrelDev, io);
  result.ostrelToken = promptOstrelToken(present.ostrelToken, io);
  // The flush makes the message appear before check runs. If check throws, nothing after it is
  // asked and no account is returned.
  io.out << "Verifying credentials...\n" << std::flush;
  check(result.ostrelEnv, result.ostrelDev, result.ostrelToken);
  const runtime::IsolationMode mode = promptIsolationMode(present.isolationMode, io);
  result.isolationMode = runtime::isolationModeName(mode);
  // For Docker, pythonPath stays at its default value in the fresh result.
  if (mode == runtime::IsolationMode::Venv) {
    result.pythonPath = promptPythonPath(present.pythonPath, getenv, io);
  }
  return result;
}

config::ConfiguredAccount configureAccount(const std::string& name, FileState state,
                                           configurationData data, const CredentialCheck& check,
                                           const sys::EnvironmentLookup& getenv, ui::PromptIO& io) {
  // Without a file, any passed data is discarded and an empty configuration is seeded with the new
  // account.
  if (state == FileState::Absent) {
    data = configurationData{};
    data.accounts[name] = config::newAccountSeed(name, state, data);
  } else if (data.accounts.find(name) == data.accounts.end()) {
    bool create = ui::askConfirm({.message = "The provided account (" + name +
                                             ") does not exist. Do you want to create it now?",
                                  .defaultYes = true},
                                 io);
    // Refusing to create the account ends configuration with an Error; nothing is asked.
    if (!create) throw Error("configure aborted by user");
    data.accounts[name] = config::newAccountSeed(name, state, data);
  }
  config::ConfiguredAccount result{
      .name = name, .values = promptConfiguration(data.accounts[name], check, getenv, io)};
  // A new file or a lone account is activated without asking. Otherwise the question is asked only
  // when activeQuestionNeeded says so; if not, activate keeps its initialized value.
  if (state == FileState::Absent || data.accounts.size() == 1) {
    result.activate = true;
  } else if (config::activeQuestionNeeded(data, name)) {
    result.activate = ui::askConfirm(
        {.message = "Do you want to set " + name + " as the active account?", .defaultYes = true},
        io);
  }
  return result;
}

}  // namespace ostrel::commands
