#include "config/migration.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <vector>

#include "config/store.hpp"
#include "config/toml_reader.hpp"
#include "error.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

namespace {

using Profile = std::map<std::string, std::string>;

// Whether `path` exists. Only "does not exist" is an answer; any other failure to look (a
// folder that cannot be searched, for instance) is an error naming the path and its cause.
bool legacyFileExists(const std::string& path) {
  try {
    return sys::pathExists(path);
  } catch (const sys::PathError& failure) {
    throw Error("unable to access '" + path + "': " + sys::errnoText(failure.code()));
  }
}

// Whether the configuration file is in the legacy layout: a readable TOML table of profile
// tables. A file in the current layout (version, active, accounts) or one that cannot be read
// is not, and is left to the commands that read it.
bool inLegacyLayout(const std::string& configurationPath) {
  toml::table table;
  try {
    table = parseTOMLFile(configurationPath);
  } catch (const Error&) {
    // Not ours to report: the commands that read the file say what is wrong with it.
    return false;
  }
  for (const auto& [key, value] : table) {
    if (key.str() == "version" || key.str() == "active" || key.str() == "accounts") return false;
    if (!value.is_table()) return false;
  }
  return true;
}

// Whether both legacy files are there, the configuration still in the legacy layout. A
// credentials file left beside a configuration that is already current is stale.
bool legacyLayoutPresent(const std::string& credentialsPath, const std::string& configurationPath) {
  return legacyFileExists(credentialsPath) && legacyFileExists(configurationPath) &&
         inLegacyLayout(configurationPath);
}

// The legacy files are tables of profiles; only the `keys` of each profile are read.
std::map<std::string, Profile> readProfiles(const std::string& path,
                                            const std::vector<std::string>& keys) {
  toml::table table = parseTOMLFile(path);
  std::map<std::string, Profile> profiles;
  for (const auto& [key, value] : table) {
    std::string name(key.str());
    const toml::table* profile = value.as_table();
    if (profile == nullptr) wrongType(value, name, path, "a table");
    profiles[name];  // a profile without known keys still becomes an account
    for (const std::string& field : keys) {
      if (const toml::node* node = profile->get(field)) {
        profiles[name][field] = stringValue(*node, name + "." + field, path);
      }
    }
  }
  return profiles;
}

std::string valueOf(const std::map<std::string, Profile>& profiles, const std::string& name,
                    const std::string& key) {
  auto profile = profiles.find(name);
  if (profile == profiles.end()) return "";
  auto value = profile->second.find(key);
  return value == profile->second.end() ? "" : value->second;
}

}  // namespace

configurationData mergedAccounts(const std::map<std::string, Profile>& settings,
                                 const std::map<std::string, Profile>& credentials) {
  configurationData data;
  data.version = 1;
  data.active = defaultAccountName;
  std::vector<std::string> names = {defaultAccountName};
  for (const auto& [name, profile] : settings) names.push_back(name);
  for (const auto& [name, profile] : credentials) names.push_back(name);
  for (const std::string& name : names) {
    configurationAccount& account = data.accounts[name];
    account.isolationMode = valueOf(settings, name, "isolation_mode");
    account.pythonPath = valueOf(settings, name, "python_path");
    account.ostrelEnv = valueOf(credentials, name, "ostrel_environment");
    account.ostrelDev = valueOf(credentials, name, "ostrel_dev");
    account.ostrelToken = valueOf(credentials, name, "ostrel_token");
  }
  return data;
}

void mergeConfiguration(const std::string& credentialsPath, const std::string& configurationPath,
                        std::ostream& out) {
  // Every start comes here: the common answer, "nothing to convert", takes no lock.
  if (!legacyLayoutPresent(credentialsPath, configurationPath)) return;
  // Runs started together all find the legacy files; the first to hold the lock converts them,
  // and the others then find nothing left to do.
  ConfigurationLock lock(configurationPath);
  if (!legacyLayoutPresent(credentialsPath, configurationPath)) return;

  out << "INFO: From now on the cli works with a single configuration file instead of both a "
         "credentials file and a configuration file\n"
      << "INFO: The credentials file is found on your machine. Its content will be copied to "
         "the configuration file.\n"
      << "INFO: \n";

  auto settings = readProfiles(configurationPath, {"isolation_mode", "python_path"});
  auto credentials =
      readProfiles(credentialsPath, {"ostrel_environment", "ostrel_dev", "ostrel_token"});
  createTOMLFile(mergedAccounts(settings, credentials), configurationPath);

  out << "INFO: The contents of the credentials file have been successfully copied to the "
         "configuration file.\n"
      << "INFO: You can find the file in the '.ostrel' folder in the user home directory.\n"
      << "INFO: \n";

  if (::unlink(credentialsPath.c_str()) != 0) {
    throw sys::pathError("remove", credentialsPath, errno);
  }
  out << "INFO: The credentials file has successfully been deleted.\n\n";
}

}  // namespace ostrel::config
