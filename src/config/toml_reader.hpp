#pragma once
// Reading TOML files of the configuration folder with error texts that name the file's line
// and column.
#include <toml++/toml.h>

#include <string>

namespace ostrel::config {

// Opens and parses `path`; throws ostrel::Error "open <path>: <reason>" when it cannot be opened,
// "read <path>: is a directory" for a folder, and "toml: <path>: line L (column C): <what>" when it
// is malformed.
toml::table parseTOMLFile(const std::string& path);

// The text value of `node`; throws ostrel::Error naming `key` and its position in `path` when
// `node` is not a string.
std::string stringValue(const toml::node& node, const std::string& key, const std::string& path);

// Throws ostrel::Error naming `key`, its position in `path` and the expected `kind`.
[[noreturn]] void wrongType(const toml::node& node, const std::string& key, const std::string& path,
                            const std::string& kind);

}  // namespace ostrel::config
