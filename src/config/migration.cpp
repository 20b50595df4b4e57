#include "config/migration.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>

#include "config/lookups.hpp"
#include "config/store.hpp"
#include "config/toml_reader.hpp"
#include "error.hpp"

namespace ostrel::config {

namespace {

using Profile = std::map<std::string, std::string>;

// The legacy files are tables of profiles; only the `keys` of each profile are read.
std::map<std::string, Profile> readProfiles(const std::string& path,
                                            const std::vector<std::string>& keys) {
  toml::table table = parseTOMLFile(path);
  std::map<std::string, Profile> profiles;
  for (const auto& [key, value] : table) {
    std::string name(key.str());
    const toml::table* profile = value.as_table();
    if (profile == nullptr) wrongType(value, name, path, "a table");
    for (const std::string& field : keys) {
      if (const toml::node* node = profile->get(field)) {
        profiles[name][field] = stringValue(*node, name + "." + field, path);
      }
    }
  }
  return profiles;
}

std::string valueOf(const std::map<std::string, Profile>& profiles, const std::string& key) {
  auto profile = profiles.find(defaultAccountName);
  if (profile == profiles.end()) return "";
  auto value = profile->second.find(key);
  return value == profile->second.end() ? "" : value->second;
}

}  // namespace

void mergeConfiguration(const std::string& credentialsPath, const std::string& configurationPath,
                        std::ostream& out) {
  if (!fileMayExist(credentialsPath) || !fileMayExist(configurationPath)) return;

  out << "INFO: From now on the cli works with a single configuration file instead of both a "
         "credentials file and a configuration file\n"
      << "INFO: The credentials file is found on your machine. Its content will be copied to "
         "the configuration file.\n"
      << "INFO: \n";

  auto settings = readProfiles(configurationPath, {"isolation_mode", "python_path"});
  auto credentials =
      readProfiles(credentialsPath, {"ostrel_environment", "ostrel_dev", "ostrel_token"});

  configurationAccount account;
  account.isolationMode = valueOf(settings, "isolation_mode");
  account.pythonPath = valueOf(settings, "python_path");
  account.ostrelEnv = valueOf(credentials, "ostrel_environment");
  account.ostrelDev = valueOf(credentials, "ostrel_dev");
  account.ostrelToken = valueOf(credentials, "ostrel_token");

  configurationData data;
  data.version = 1;
  data.active = defaultAccountName;
  data.accounts[defaultAccountName] = account;
  createTOMLFile(data, configurationPath);

  out << "INFO: The contents of the credentials file have been successfully copied to the "
         "configuration file.\n"
      << "INFO: You can find the file in the '.ostrel' folder in the user home directory.\n"
      << "INFO: \n";

  if (::unlink(credentialsPath.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    throw Error("remove " + credentialsPath + ": " + reason);
  }
  out << "INFO: The credentials file has successfully been deleted.\n\n";
}

}  // namespace ostrel::config
