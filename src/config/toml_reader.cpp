/*
 * Reads a TOML file whole into memory, parses it with toml++, and turns parse failures and wrong
 * value types into ostrel::Error texts that name the file and a line, with or without a column.
 */
#include "config/toml_reader.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/system_error.hpp"

namespace ostrel::config {

namespace {

std::string placeText(const toml::source_position& begin, TOMLPlace place) {
  if (place == TOMLPlace::Line) return fmt::format("line {}", begin.line);
  return fmt::format("line {} (column {})", begin.line, begin.column);
}

std::string readFileText(const std::string& path) {
  // A folder opens like a file and would read as an empty, valid document.
  struct stat info {};
  // A failing stat is not reported here; the open below names that failure.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw Error("read " + path + ": is a directory");
  }
  // Cleared first so that a failed open is blamed on its own errno, not on an older one; when the
  // stream leaves errno at 0 the generic text is used instead.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno != 0) throw sys::pathError("open", path, errno);
    throw Error("open " + path + ": cannot be read");
  }
  std::ostringstream content;
  content << file.rdbuf();
  // Only bad() counts: reaching the end of the file also sets failbit.
  if (file.bad()) throw Error("read " + path + ": input/output error");
  return content.str();
}

}  // namespace

toml::table parseTOMLFile(const std::string& path, TOMLPlace place) {
  const std::string content = readFileText(path);
  try {
    // The path is given as the source name, so positions in a parse_error refer to this file.
    return toml::parse(content, path);
  } catch (const toml::parse_error& e) {
    throw Error(
        fmt::format("toml: {}: {}: {}", path, placeText(e.source().begin, place), e.description()));
  }
}

std::string placeOf(const toml::node& node, TOMLPlace place) {
  return placeText(node.source().begin, place);
}

void wrongType(const toml::node& node, const std::string& key, const std::string& path,
               const std::string& kind) {
  throw Error(fmt::format("toml: {}: {}: '{}' must be {}", path,
                          placeOf(node, TOMLPlace::LineAndColumn), key, kind));
}

std::string stringValue(const toml::node& node, const std::string& key, const std::string& path) {
  const auto* text = node.as_string();
  // wrongType never returns, so `text` is not null on the next line.
  if (text == nullptr) wrongType(node, key, path, "a string");
  return text->get();
}

}  // namespace ostrel::config
