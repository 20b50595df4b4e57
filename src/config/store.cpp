#include "config/store.hpp"

#include <cerrno>

#include "config/paths.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"
#include "sys/atomic_file.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

namespace {

configurationAccount readAccount(const toml::table& table, const std::string& name,
                                 const std::string& path) {
  configurationAccount account;
  std::pair<const char*, std::string*> fields[] = {
      {"isolation_mode", &account.isolationMode}, {"python_path", &account.pythonPath},
      {"ostrel_env", &account.ostrelEnv},         {"ostrel_dev", &account.ostrelDev},
      {"ostrel_token", &account.ostrelToken},
  };
  for (auto& [key, field] : fields) {
    if (const toml::node* node = table.get(key)) {
      *field = stringValue(*node, "accounts." + name + "." + key, path);
    }
  }
  return account;
}

}  // namespace

configurationData readConfigurationFile(const std::string& path) {
  toml::table table = parseTOMLFile(path);
  configurationData data;
  data.version = 0;  // as in the file; absent reads as 0
  if (const toml::node* node = table.get("version")) {
    const auto* number = node->as_integer();
    if (number == nullptr) wrongType(*node, "version", path, "an integer");
    data.version = number->get();
  }
  if (const toml::node* node = table.get("active")) {
    data.active = stringValue(*node, "active", path);
  }
  if (const toml::node* node = table.get("accounts")) {
    const toml::table* accounts = node->as_table();
    if (accounts == nullptr) wrongType(*node, "accounts", path, "a table");
    for (const auto& [key, value] : *accounts) {
      std::string name(key.str());
      const toml::table* account = value.as_table();
      if (account == nullptr) wrongType(value, "accounts." + name, path, "a table");
      data.accounts[name] = readAccount(*account, name, path);
    }
  }
  return data;
}

void createTOMLFile(const configurationData& data, const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) createOstrelDir(path.substr(0, slash));
  sys::replaceFileAtomically(path, configurationText(data), 0600);
}

ConfigurationLock::ConfigurationLock(const std::string& path, const std::function<void()>& onBusy) {
  try {
    lock_.emplace(sys::FileLock::exclusive(configurationLockPath(path), onBusy));
  } catch (const sys::PathError& e) {
    // Where no lock file can be made (no folder, a folder we may not write to, a read-only
    // file system) no one can change the configuration file either: the read or write that
    // follows reports the problem as it always did. A lock file that is there but cannot be
    // used or replaced ends the run (sys::FileLock throws no PathError for it): no change is
    // made without the lock.
    const int code = e.code();
    if (code == ENOENT || code == ENOTDIR || code == EACCES || code == EPERM || code == EROFS) {
      return;
    }
    throw;
  }
  // No writer can be between creating and renaming its temporary file now: any such file is
  // what a killed write left, and it may hold a token.
  sys::removeStaleReplacements(path);
}

}  // namespace ostrel::config
