/*
 * Implements the account rules declared in the header over an in-memory configurationData. Most
 * functions build new values or output. switchAccount and deleteAccount change data in place and
 * always write version 1, leaving the write to the file to their callers.
 */
#include "config/accounts.hpp"

#include "build_config.hpp"
#include "error.hpp"
#include "sys/utf8.hpp"

namespace ostrel::config {

void checkAccountName(const std::string& name) {
  if (!sys::isValidUtf8(name)) throw Error("the account name is not valid UTF-8");
}

std::string mask(const std::string& text) {
  // Counts bytes, not characters. Example: "abcdef" gives "**cdef", "abcd" gives "****", and an
  // empty text stays empty.
  if (text.size() <= 4) return std::string(text.size(), '*');
  return std::string(text.size() - 4, '*') + text.substr(text.size() - 4);
}

configurationAccount newAccountSeed(const std::string& name, FileState state,
                                    const configurationData& data) {
  // Example: name "work" gives "work." followed by the platform domain.
  const std::string namedHost = name + "." + build::platformDomain;
  configurationAccount seed;
  if (state == FileState::Absent) {
    seed.isolationMode = "venv";
    // Without a file only "default" gets an empty environment; every other name gets its named
    // host.
    seed.ostrelEnv = name == "default" ? "" : namedHost;
    return seed;
  }
  seed.ostrelEnv = namedHost;
  auto fallback = data.accounts.find("default");
  // Without a "default" account the seed keeps only the named host, and the other fields stay
  // empty.
  if (fallback != data.accounts.end()) {
    seed.isolationMode = fallback->second.isolationMode;
    seed.pythonPath = fallback->second.pythonPath;
    seed.ostrelDev = fallback->second.ostrelDev;
  }
  return seed;
}

bool activeQuestionNeeded(const configurationData& data, const std::string& target) {
  return data.accounts.size() > 1 && data.active != target;
}

configurationData withConfiguredAccount(const std::optional<configurationData>& current,
                                        const ConfiguredAccount& configured) {
  configurationData data;
  data.version = 1;
  // The copy replaces the fresh version-1 data, so an existing file keeps its own version.
  if (current) data = *current;
  data.accounts[configured.name] = configured.values;
  // size() == 1 covers both a new file and an existing file whose only account is this one.
  if (configured.activate || data.accounts.size() == 1) data.active = configured.name;
  return data;
}

std::vector<std::string> accountTableHeader() {
  return {"Account", "Environment", "Username", "Token", "Isolation Mode", "Python Path"};
}

std::vector<std::vector<std::string>> accountTableRows(const configurationData& data) {
  std::vector<std::vector<std::string>> rows;
  // Iterating accounts gives the name order that the header promises.
  for (const auto& [name, account] : data.accounts) {
    rows.push_back({name == data.active ? name + " (currently active)" : name, account.ostrelEnv,
                    account.ostrelDev, mask(account.ostrelToken), account.isolationMode,
                    account.pythonPath});
  }
  return rows;
}

nlohmann::ordered_json accountsJson(const configurationData& data) {
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const auto& [name, account] : data.accounts) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["name"] = name;
    entry["active"] = name == data.active;
    entry["ostrel_env"] = account.ostrelEnv;
    entry["ostrel_dev"] = account.ostrelDev;
    // The token is masked exactly as in the table, so scripts never see it whole.
    entry["ostrel_token"] = mask(account.ostrelToken);
    entry["isolation_mode"] = account.isolationMode;
    entry["python_path"] = account.pythonPath;
    accounts.push_back(std::move(entry));
  }
  return accounts;
}

void switchAccount(configurationData& data, const std::string& name) {
  data.version = 1;
  data.active = name;
}

DeletionWarning deleteAccount(configurationData& data, const std::string& name) {
  data.version = 1;
  // Erasing a name that is not there leaves the accounts unchanged but still sets the version.
  data.accounts.erase(name);
  // Checked before the active test, so deleting the last account clears active rather than setting
  // it to "default".
  if (data.accounts.empty()) {
    data.active = "";
    return DeletionWarning::OnlyAccount;
  }
  if (data.active == name) {
    data.active = "default";
    return DeletionWarning::ActiveAccount;
  }
  return DeletionWarning::None;
}

std::string deletionWarningText(DeletionWarning warning) {
  switch (warning) {
    case DeletionWarning::OnlyAccount:
      return "WARNING: the account you are deleting was the only configured account. Run "
             "`ostrel-cli configure [--name]` to create a new configuration account.";
    case DeletionWarning::ActiveAccount:
      return "WARNING: the account you are deleting was set as currently active. The active "
             "account will be set to 'default'.";
    case DeletionWarning::None:
      break;
  }
  // None and any other value fall through to an empty line.
  return "";
}

}  // namespace ostrel::config
