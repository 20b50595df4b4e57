#pragma once
// The TOML text of the user configuration file, written byte for byte in the documented layout
// that users see and edit.
#include <string>

#include "config/store.hpp"

namespace ostrel::config {

// `text` as a TOML basic string: double quotes, \" and \\, \b \t \n \f \r, and \u00XX for
// any other control character. Throws ostrel::Error when `text` is not valid UTF-8.
std::string tomlString(const std::string& text);
// `name` as a TOML key: bare when made only of ASCII letters, digits, "-" and "_" (and not
// empty), otherwise as a basic string.
std::string tomlKey(const std::string& name);
// The whole configuration file: version, active, an empty line, [accounts], then each
// account (by byte order of names) as an indented table of its five keys.
std::string configurationText(const configurationData& data);

}  // namespace ostrel::config
