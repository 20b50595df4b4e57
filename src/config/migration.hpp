#pragma once
// The one-time conversion of the legacy two-file layout (a credentials file beside an older
// configuration file) into the current configuration file.
#include <iosfwd>
#include <map>
#include <string>

#include "config/store.hpp"

namespace ostrel::config {

// The accounts made from the legacy profiles (profile name -> key -> value): one account per
// profile name of either file, always including `default`, which is active; version 1. Settings
// give isolation_mode and python_path, credentials ostrel_environment, ostrel_dev and
// ostrel_token; a missing profile or key gives empty text.
configurationData mergedAccounts(
    const std::map<std::string, std::map<std::string, std::string>>& settings,
    const std::map<std::string, std::map<std::string, std::string>>& credentials);

// Runs only when both `credentialsPath` and `configurationPath` exist and the configuration is
// in the legacy layout (a stale credentials file beside a current or unreadable configuration
// is left alone): prints its notices to `out`, rewrites the configuration file with every
// profile of the legacy files as an account of the same name (mergedAccounts), and deletes the
// credentials file. Throws ostrel::Error when either path cannot be looked at for another reason
// than absence, a legacy file cannot be read, the new file cannot be written or the credentials
// file cannot be deleted. The conversion holds the ConfigurationLock of `configurationPath`.
void mergeConfiguration(const std::string& credentialsPath, const std::string& configurationPath,
                        std::ostream& out);

}  // namespace ostrel::config
