#pragma once
// Which environment, user and token a session uses, and making the session.
#include <string>

#include "platform/api.hpp"
#include "sys/environment.hpp"

namespace ostrel::platform {

// Where a session's credentials were found: the error texts tell the user what to change.
enum class CredentialSource { ConfigurationFile, Environment };

// Environment host, user name (e-mail address) and token of a session.
struct Credentials {
  std::string environment;
  std::string username;
  std::string token;
  CredentialSource source = CredentialSource::Environment;
};

using sys::EnvironmentLookup;

// OSTREL_ENV, OSTREL_DEV and OSTREL_TOKEN read through `getenv` (unset is empty): the
// credentials of machines without a configuration file (pipelines, remote development).
Credentials environmentCredentials(const EnvironmentLookup& getenv);

// Throws "could not authenticate: <environment|username|token> not defined. ..." for the first
// empty value in that order, then "could not authenticate: ..." naming (never repeating) the
// first value that holds a control character, in the words of the credentials' source.
void requireUsableCredentials(const Credentials& credentials);

// A session for `credentials` (checked with requireUsableCredentials first) that sends through
// `http`, proven with verifyCredentials when `verify` is Verify::Yes. Throws the first error met.
API newAPI(Verify verify, const Credentials& credentials, HttpClient http);

}  // namespace ostrel::platform
