/*
 * Turns configurationData into the exact text of the configuration file: version and active first,
 * then an [accounts] table with one indented sub-table per account. Every string value, and every
 * key that is not bare, goes through tomlString, which refuses invalid UTF-8 and escapes quotes,
 * backslashes and control characters.
 */
#include "config/toml_writer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "error.hpp"
#include "sys/utf8.hpp"

namespace ostrel::config {

std::string tomlString(const std::string& text) {
  // A reader refuses the whole file over one such text; the text itself may be a secret.
  if (!sys::isValidUtf8(text)) {
    throw Error("text that is not valid UTF-8 cannot be written to the configuration file");
  }
  std::string out = "\"";
  // Bytes are read as unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and above) are
  // copied unchanged instead of looking negative and being escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string tomlKey(const std::string& name) {
  // A name such as "my.acct" is quoted, because a bare dot would split it into two keys; an empty
  // name is quoted as "".
  bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
  return bare ? name : tomlString(name);
}

std::string configurationText(const configurationData& data) {
  // active is always written, even when empty (active = "").
  std::string out = fmt::format("version = {}\nactive = {}\n\n[accounts]\n", data.version,
                                tomlString(data.active));
  // std::map orders std::string keys by unsigned byte comparison.
  for (const auto& [name, account] : data.accounts) {
    // All five keys are written for every account, empty ones as "".
    out += "  [accounts." + tomlKey(name) + "]\n";
    out += "    isolation_mode = " + tomlString(account.isolationMode) + "\n";
    out += "    python_path = " + tomlString(account.pythonPath) + "\n";
    out += "    ostrel_env = " + tomlString(account.ostrelEnv) + "\n";
    out += "    ostrel_dev = " + tomlString(account.ostrelDev) + "\n";
    out += "    ostrel_token = " + tomlString(account.ostrelToken) + "\n";
  }
  return out;
}

}  // namespace ostrel::config
