/*
 * Checks a session's credentials and builds the session from them. Credentials come from a
 * configuration file or, through environmentCredentials, from three environment variables.
 * requireUsableCredentials rejects empty values and values holding control characters, with
 * messages worded for where the values came from. newAPI runs that check before makeAPI and the
 * optional verifyCredentials call, so it never builds a session from unchecked values.
 */
#include "platform/credentials.hpp"

#include <fmt/format.h>

#include "platform/text_checks.hpp"

namespace ostrel::platform {

namespace {

[[noreturn]] void notDefined(const char* what) {
  throw Error(fmt::format(
      "could not authenticate: {} not defined. For development: set with the 'configure' "
      "command; For CI or remote development: set environment variable",
      what));
}

// Refuses a credential holding a control character: sent in a header, a line break would add
// headers of its own. The value is never repeated, as it may be a token.
void requireNoControlCharacters(const Credentials& credentials) {
  // The source only picks the wording: a value from the file is set again with 'configure', and an
  // environment value is fixed through the variable the message names.
  const bool fromFile = credentials.source == CredentialSource::ConfigurationFile;
  const struct {
    const std::string& value;
    const char* what;
    const char* variable;
  } fields[] = {{credentials.environment, "environment", "OSTREL_ENV"},
                {credentials.username, "username", "OSTREL_DEV"},
                {credentials.token, "token", "OSTREL_TOKEN"}};
  // Fields are checked in the order environment, username, token, and only the first offending
  // field is reported.
  for (const auto& field : fields) {
    if (!holdsControlCharacter(field.value)) continue;
    if (fromFile) {
      throw Error(fmt::format(
          "could not authenticate: the {} of the active account holds a control character (a "
          "line break, say); set it again with the 'configure' command",
          field.what));
    }
    throw Error(
        fmt::format("could not authenticate: the environment variable {} holds a control "
                    "character (a line break, say); set it without one",
                    field.variable));
  }
}

}  // namespace

// An unset variable becomes an empty string here, so requireUsableCredentials reports it as not
// defined.
Credentials environmentCredentials(const EnvironmentLookup& getenv) {
  return {getenv("OSTREL_ENV").value_or(""), getenv("OSTREL_DEV").value_or(""),
          getenv("OSTREL_TOKEN").value_or(""), CredentialSource::Environment};
}

void requireUsableCredentials(const Credentials& credentials) {
  // All three emptiness checks run before any control-character check. For example, with username
  // "a\nb" and an empty token, the error is "token not defined".
  if (credentials.environment.empty()) notDefined("environment");
  if (credentials.username.empty()) notDefined("username");
  if (credentials.token.empty()) notDefined("token");
  requireNoControlCharacters(credentials);
}

API newAPI(Verify verify, const Credentials& credentials, HttpClient http) {
  requireUsableCredentials(credentials);
  API api =
      makeAPI(credentials.environment, credentials.username, credentials.token, std::move(http));
  // Verification throws out of newAPI, so a caller never receives an API whose credentials failed
  // verification.
  if (verify == Verify::Yes) api.verifyCredentials();
  return api;
}

}  // namespace ostrel::platform
