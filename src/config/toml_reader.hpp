#pragma once
// Reading TOML files (the configuration folder's files and an app's settings file) with error
// texts that name the file and the place in it.
#include <toml++/toml.h>

#include <string>

namespace ostrel::config {

// How an error text names a place in the file: "line L (column C)" or "line L".
enum class TOMLPlace { LineAndColumn, Line };

// Opens and parses `path`; throws ostrel::Error "open <path>: <reason>" when it cannot be opened,
// "read <path>: is a directory" for a folder, "read <path>: <reason>" when reading fails, and
// "toml: <path>: <place>: <what>" when it is malformed, the place written as `place` says.
toml::table parseTOMLFile(const std::string& path, TOMLPlace place = TOMLPlace::LineAndColumn);

// Where `node` starts, as `place` says: "line L (column C)" or "line L".
std::string placeOf(const toml::node& node, TOMLPlace place);

// The text value of `node`; throws ostrel::Error naming `key` and its position in `path` when
// `node` is not a string.
std::string stringValue(const toml::node& node, const std::string& key, const std::string& path);

// Throws ostrel::Error naming `key`, its position in `path` and the expected `kind`.
[[noreturn]] void wrongType(const toml::node& node, const std::string& key, const std::string& path,
                            const std::string& kind);

}  // namespace ostrel::config
