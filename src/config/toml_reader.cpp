#include "config/toml_reader.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

toml::table parseTOMLFile(const std::string& path) {
  // A folder opens like a file and would read as an empty, valid configuration.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw Error("read " + path + ": is a directory");
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno != 0) throw sys::pathError("open", path, errno);
    throw Error("open " + path + ": cannot be read");
  }
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) throw Error("read " + path + ": input/output error");
  try {
    return toml::parse(content.str(), path);
  } catch (const toml::parse_error& e) {
    throw Error(fmt::format("toml: {}: line {} (column {}): {}", path, e.source().begin.line,
                            e.source().begin.column, e.description()));
  }
}

void wrongType(const toml::node& node, const std::string& key, const std::string& path,
               const std::string& kind) {
  throw Error(fmt::format("toml: {}: line {} (column {}): '{}' must be {}", path,
                          node.source().begin.line, node.source().begin.column, key, kind));
}

std::string stringValue(const toml::node& node, const std::string& key, const std::string& path) {
  const auto* text = node.as_string();
  if (text == nullptr) wrongType(node, key, path, "a string");
  return text->get();
}

}  // namespace ostrel::config
