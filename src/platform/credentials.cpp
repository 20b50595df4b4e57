#include "platform/credentials.hpp"

#include <fmt/format.h>

#include "config/lookups.hpp"
#include "config/store.hpp"

namespace ostrel::platform {

namespace {

[[noreturn]] void notDefined(const char* what) {
  throw Error(fmt::format(
      "could not authenticate: {} not defined. For development: set with the 'configure' "
      "command; For CI or remote development: set environment variable",
      what));
}

}  // namespace

Credentials getCredentials(const std::string& configurationPath, const EnvironmentLookup& getenv) {
  Credentials credentials;
  if (config::fileMayExist(configurationPath)) {
    const config::configurationData data = config::readConfigurationFile(configurationPath);
    if (auto active = data.accounts.find(data.active); active != data.accounts.end()) {
      credentials = {active->second.ostrelEnv, active->second.ostrelDev,
                     active->second.ostrelToken};
    }
  } else {
    credentials = {getenv("OSTREL_ENV").value_or(""), getenv("OSTREL_DEV").value_or(""),
                   getenv("OSTREL_TOKEN").value_or("")};
  }
  if (credentials.environment.empty()) notDefined("environment");
  if (credentials.username.empty()) notDefined("username");
  if (credentials.token.empty()) notDefined("token");
  return credentials;
}

API newAPI(Verify verify, const std::string& configurationPath, const EnvironmentLookup& getenv,
           HttpClient http) {
  const Credentials credentials = getCredentials(configurationPath, getenv);
  API api =
      makeAPI(credentials.environment, credentials.username, credentials.token, std::move(http));
  if (verify == Verify::Yes) api.verifyCredentials();
  return api;
}

}  // namespace ostrel::platform
