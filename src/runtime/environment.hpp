#pragma once
// The environment variables handed to a locally running app: which platform environment and
// account it connects to, its manifest, reload and ready files, and where its packages are; one
// variant for the container of docker mode, one for the virtual environment of venv mode.
#include <string>

#include "credential_variables.hpp"
#include "runtime/child_process.hpp"
#include "sys/process.hpp"

namespace ostrel::runtime {

// The account an app connects to: the platform environment's host, the user name (e-mail
// address) and the token.
struct AppAccount {
  std::string environment;
  std::string username;
  std::string token;
};

// Whether the app's connector reloads the code when the reload file changes.
enum class Autoreload { Off, On };

// The 16 variables of docker mode for `account`; paths refer to the container's mounts.
EnvironmentMap getStandardEnvironmentVariablesDocker(const AppAccount& account,
                                                     Autoreload autoreload);

// The 17 variables of venv mode for `account`, the absolute `appDir`, the app's
// `signalsDir` and the temporary folder `tmpDir` (see sys::tempDirectory); PATH is the virtual
// environment's bin folder followed by ":" and `clientPath`, the client's own PATH.
EnvironmentMap getStandardEnvironmentVariablesVirtualEnv(
    const AppAccount& account, Autoreload autoreload, const std::string& appDir,
    const std::string& signalsDir, const std::string& tmpDir, const std::string& clientPath);

// The variables that carry the platform credentials and the rule that keeps them from a child
// (see credential_variables.hpp). The app, its tests and fix get them; install steps do not.
using ostrel::kCredentialVariables;
using ostrel::withholdCredentials;

// `variables` without kCredentialVariables: the environment of the install steps, whose package
// installers run code from any package the app requires.
EnvironmentMap withoutCredentials(EnvironmentMap variables);

// `text` in subdomain form: each code point lower-cased and kept when it is one of a-z or 0-9,
// else replaced by "-" (one "-" per code point; an invalid UTF-8 byte counts as one).
std::string convertSubdomainString(const std::string& text);

}  // namespace ostrel::runtime
