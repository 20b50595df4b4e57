#pragma once
// Which environment, user and token a session uses, and making the session.
#include <string>

#include "platform/api.hpp"
#include "sys/environment.hpp"

namespace ostrel::platform {

// Environment host, user name (e-mail address) and token of a session.
struct Credentials {
  std::string environment;
  std::string username;
  std::string token;
};

using sys::EnvironmentLookup;

// The credentials to use: those of the active account of the configuration file at
// `configurationPath` when that file exists (the environment is then ignored, even for empty
// values), otherwise OSTREL_ENV, OSTREL_DEV and OSTREL_TOKEN read through `getenv`. Throws the
// file's read error, "could not authenticate: <environment|username|token> not defined. ..."
// for the first empty value in that order, then "could not authenticate: ..." naming (never
// repeating) the first value that holds a control character.
Credentials getCredentials(const std::string& configurationPath, const EnvironmentLookup& getenv);

// A session for the credentials of this machine (the configuration file at `configurationPath`,
// else the environment read through `getenv`) that sends through `http`, proven with
// verifyCredentials when `verify` is Verify::Yes. Throws the first error met.
API newAPI(Verify verify, const std::string& configurationPath, const EnvironmentLookup& getenv,
           HttpClient http);

}  // namespace ostrel::platform
