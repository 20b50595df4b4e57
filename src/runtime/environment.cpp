/*
 * Builds the environment of a locally run app: sharedVariables derives the account and autoreload
 * variables, and each variant adds the manifest, reload, ready, module and program paths. The
 * docker variant uses fixed container mount paths; the venv variant derives them from the folders
 * it is given. withoutCredentials strips credentials from a finished map, and
 * convertSubdomainString makes OSTREL_SUBDOMAIN from the user name.
 */
#include "runtime/environment.hpp"

#include <filesystem>

#include "runtime/install_dirs.hpp"
#include "sys/utf8.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {

namespace {

// The variables both variants share.
EnvironmentMap sharedVariables(const AppAccount& account, Autoreload autoreload) {
  const std::string& host = account.environment;
  return {
      {"ENVIRONMENT", "development"},
      {"PYTHONUNBUFFERED", "0"},
      {"MPLBACKEND", "Agg"},
      {"OSTREL_ENV", host},
      {"OSTREL_DEV", account.username},
      {"OSTREL_TOKEN", account.token},
      {"API_HOST", "https://api-" + host + "/"},
      {"OSTREL_API_ENDPOINT", "https://" + host + "/api/"},
      {"OSTREL_SUBDOMAIN", convertSubdomainString(account.username)},
      {"OSTREL_ADDONS_URL", "https://" + host + "/services/"},
      {"CONNECTOR_AUTORELOAD", autoreload == Autoreload::On ? "true" : "false"},
  };
}

}  // namespace

EnvironmentMap getStandardEnvironmentVariablesDocker(const AppAccount& account,
                                                     Autoreload autoreload) {
  EnvironmentMap variables = sharedVariables(account, autoreload);
  variables["MANIFEST_PATH"] = "/usr/src/app/manifest/";
  variables["RELOAD_PATH"] = "/usr/src/signals/reload";
  variables["READY_PATH"] = "/tmp/healthy";
  // The app folder comes first, so Python finds the app's own modules before the installed
  // packages.
  variables["PYTHONPATH"] = "/usr/src/app:/usr/src/packages";
  variables["PATH"] = "/usr/local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  return variables;
}

EnvironmentMap getStandardEnvironmentVariablesVirtualEnv(
    const AppAccount& account, Autoreload autoreload, const std::string& appDir,
    const std::string& signalsDir, const std::string& tmpDir, const std::string& clientPath) {
  EnvironmentMap variables = sharedVariables(account, autoreload);
  // For appDir "/home/ann/app" this gives "/home/ann/app/manifest/", with the same trailing "/" as
  // the docker variant.
  variables["MANIFEST_PATH"] = (fs::path(appDir) / "manifest").string() + "/";
  variables["RELOAD_PATH"] = (fs::path(signalsDir) / "reload").string();
  variables["READY_PATH"] = (fs::path(tmpDir) / "healthy").string();
  variables["PYTHONPATH"] = appDir;
  variables["PATH"] = virtualEnvironmentBinaryPath(appDir) + ":" + clientPath;
  variables["VIRTUAL_ENV"] = (fs::path(appDir) / "venv").string() + "/";
  return variables;
}

// The map is taken by value, so the caller's map keeps its credentials.
EnvironmentMap withoutCredentials(EnvironmentMap variables) {
  for (const char* name : kCredentialVariables) variables.erase(name);
  return variables;
}

std::string convertSubdomainString(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = sys::utf8SequenceLength(text, i);
    if (length == 1) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      result += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '-';
    } else {
      // Only two code points beyond ASCII lower-case into a-z: the Kelvin sign (U+212A) to "k"
      // and the capital I with dot above (U+0130) to "i".
      std::string sequence = text.substr(i, length);
      result += sequence == "\xE2\x84\xAA" ? 'k' : sequence == "\xC4\xB0" ? 'i' : '-';
    }
    // A zero length still steps one byte, after the else branch has appended one "-", so the loop
    // always ends.
    i += length == 0 ? 1 : length;
  }
  return result;
}

}  // namespace ostrel::runtime
