#include "runtime/environment.hpp"

#include <filesystem>

#include "runtime/install_dirs.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {

namespace {

// The variables both variants share.
EnvironmentMap sharedVariables(const platform::API& api, Autoreload autoreload) {
  const std::string& host = api.environment;
  return {
      {"ENVIRONMENT", "development"},
      {"PYTHONUNBUFFERED", "0"},
      {"MPLBACKEND", "Agg"},
      {"OSTREL_ENV", host},
      {"OSTREL_DEV", api.username},
      {"OSTREL_TOKEN", api.token},
      {"API_HOST", "https://api-" + host + "/"},
      {"OSTREL_API_ENDPOINT", "https://" + host + "/api/"},
      {"OSTREL_SUBDOMAIN", convertSubdomainString(api.username)},
      {"OSTREL_ADDONS_URL", "https://" + host + "/services/"},
      {"CONNECTOR_AUTORELOAD", autoreload == Autoreload::On ? "true" : "false"},
  };
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
size_t utf8SequenceLength(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || (length == 2 && lead < 0xC2) || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and values above U+10FFFF are invalid as well.
  if (length == 3 &&
      ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0)))
    return 0;
  if (length == 4 && ((lead == 0xF0 && byte(i + 1) < 0x90) || lead > 0xF4 ||
                      (lead == 0xF4 && byte(i + 1) >= 0x90)))
    return 0;
  return length;
}

}  // namespace

EnvironmentMap getStandardEnvironmentVariablesDocker(const platform::API& api,
                                                     Autoreload autoreload) {
  EnvironmentMap variables = sharedVariables(api, autoreload);
  variables["MANIFEST_PATH"] = "/usr/src/app/manifest/";
  variables["RELOAD_PATH"] = "/usr/src/signals/reload";
  variables["READY_PATH"] = "/tmp/healthy";
  variables["PYTHONPATH"] = "/usr/src/app:/usr/src/packages";
  variables["PATH"] = "/usr/local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  return variables;
}

EnvironmentMap getStandardEnvironmentVariablesVirtualEnv(
    const platform::API& api, Autoreload autoreload, const std::string& appDir,
    const std::string& signalsDir, const std::string& tmpDir, const std::string& clientPath) {
  EnvironmentMap variables = sharedVariables(api, autoreload);
  variables["MANIFEST_PATH"] = (fs::path(appDir) / "manifest").string() + "/";
  variables["RELOAD_PATH"] = (fs::path(signalsDir) / "reload").string();
  variables["READY_PATH"] = (fs::path(tmpDir) / "healthy").string();
  variables["PYTHONPATH"] = appDir;
  variables["PATH"] = virtualEnvironmentBinaryPath(appDir) + ":" + clientPath;
  variables["VIRTUAL_ENV"] = (fs::path(appDir) / "venv").string() + "/";
  return variables;
}

std::string convertSubdomainString(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8SequenceLength(text, i);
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
    i += length == 0 ? 1 : length;
  }
  return result;
}

}  // namespace ostrel::runtime
