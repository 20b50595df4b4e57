/*
 * Reads the app folder's settings file and the SDK pin in requirements.txt, and wraps path
 * examination in a result that counts a failed examination as present. readOstrelConfigFile parses
 * the TOML file, reads its string keys through stringKey and checks python_version against
 * supportedPythonVersions. tomlTypeName exists only so a wrongly typed key gives a message naming
 * the type that was found.
 */
#include "runtime/app_config.hpp"

#include <fmt/format.h>

#include <fstream>

#include "config/toml_reader.hpp"
#include "error.hpp"
#include "runtime/python_versions.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"

namespace ostrel::runtime {

namespace {

// Longest line (with its line feed) read from requirements.txt; reading stops before a longer one.
constexpr size_t kMaxRequirementsLine = 64 * 1024;

// Maps a node type to the word used in decoding errors; any type not listed reads as "none".
const char* tomlTypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    default:
      return "none";
  }
}

// The string value of `key`, "" when absent; a value of another type is a decoding error.
std::string stringKey(const toml::table& table, const std::string& key, const std::string& path) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return "";
  if (const auto* text = node->as_string()) return text->get();
  // E.g. welcome_text = 3 gives "toml: <path>: <place>: cannot decode integer of key
  // 'welcome_text' into a string".
  throw Error(fmt::format("toml: {}: {}: cannot decode {} of key '{}' into a string", path,
                          config::placeOf(*node, config::TOMLPlace::Line),
                          tomlTypeName(node->type()), key));
}

}  // namespace

const std::vector<std::string>& supportedPythonVersions() {
  static const std::vector<std::string> versions{"3.7", "3.8", "3.9", "3.10"};
  return versions;
}

ostrelConfig readOstrelConfigFile(const std::string& path) {
  if (!exists(path).exists) return ostrelConfig{};
  const toml::table table = config::parseTOMLFile(path, config::TOMLPlace::Line);
  ostrelConfig config;
  config.WelcomeText = stringKey(table, "welcome_text", path);
  config.PythonVersion = stringKey(table, "python_version", path);
  // An empty or absent python_version returns the default record, so a welcome_text that was read
  // is dropped too.
  if (config.PythonVersion.empty()) return ostrelConfig{};
  for (const auto& version : supportedPythonVersions()) {
    // Exact text match: "3.10" passes, "3.1" or " 3.8" does not.
    if (config.PythonVersion == version) return config;
  }
  throw Error("Configured Python version should be one of: " + supportedPythonVersionsText());
}

std::string getSDKVersion(const std::string& path) {
  if (!exists(path).exists) throw Error("no requirements.txt file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open requirements.txt");
  std::string line;
  while (std::getline(in, line)) {
    // A line that does not fit the reader's buffer ends the reading as if the file ended there.
    if (line.size() + 1 > kMaxRequirementsLine) break;
    // Without this a CRLF file would leave a carriage return at the end of the returned version.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pin = line.find("ostrel==");
    if (pin == std::string::npos) continue;
    // For "# ostrel==1.2.3" the result is "1.2.3"; for "ostrel==1.2==x" it stops at the next "=="
    // and gives "1.2".
    size_t start = line.find("==") + 2;
    size_t end = line.find("==", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  throw Error("no ostrel version found in requirements. Use `# ostrel==x.x.x`");
}

ExistsResult exists(const std::string& path) {
  try {
    return {sys::pathExists(path), ""};
  } catch (const sys::PathError& failure) {
    return {true, failure.what()};
  }
}

bool existsOrThrow(const std::string& path) { return sys::pathExists(path); }

}  // namespace ostrel::runtime
