// The legacy migration: an older configuration file and a credentials file (the input's two
// NUL-separated parts) become one configuration file with the active account "default" that
// reads back; a migration that fails or does not run leaves both files as they were.
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/migration.hpp"
#include "config/store.hpp"
#include "error.hpp"
#include "fuzz_support.hpp"

using ostrel::fuzz::check;
namespace config = ostrel::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      ostrel::fuzz::splitParts(ostrel::fuzz::text(data, size), 2);
  ostrel::fuzz::ScratchFolder folder;
  const std::string configurationPath = folder.path() + "/configuration";
  const std::string credentialsPath = folder.path() + "/credentials";
  ostrel::fuzz::writeFile(configurationPath, parts[0]);
  ostrel::fuzz::writeFile(credentialsPath, parts[1]);

  std::ostringstream out;
  try {
    config::mergeConfiguration(credentialsPath, configurationPath, out);
  } catch (const ostrel::Error&) {
    check(ostrel::fuzz::readFile(configurationPath) == parts[0],
          "a failed migration leaves the configuration file as it was");
    check(ostrel::fuzz::readFile(credentialsPath) == parts[1],
          "a failed migration leaves the credentials file as it was");
    return 0;
  }

  if (::access(credentialsPath.c_str(), F_OK) == 0) {
    // A configuration already in the current layout: the stale credentials stay, nothing changes.
    check(ostrel::fuzz::readFile(configurationPath) == parts[0] &&
              ostrel::fuzz::readFile(credentialsPath) == parts[1] && out.str().empty(),
          "a migration that does not run changes nothing");
    return 0;
  }
  config::configurationData merged;
  try {
    merged = config::readConfigurationFile(configurationPath);
  } catch (const ostrel::Error& error) {
    ostrel::fuzz::fail("the migrated configuration reads", error.what());
  }
  check(merged.version == 1 && merged.active == config::defaultAccountName &&
            merged.accounts.count(config::defaultAccountName) == 1,
        "the migration leaves the active account \"default\"");

  // Written back by the ordinary writer, the migrated file reads to the same accounts.
  config::createTOMLFile(merged, configurationPath);
  check(config::readConfigurationFile(configurationPath) == merged,
        "the migrated configuration reads back unchanged");
  return 0;
}
