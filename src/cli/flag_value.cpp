/*
 * Turns command-line words into typed flag values and turns values back into text for help. Each
 * parser throws `Error` with a reason when the input is invalid. `splitCommaSeparated` is the
 * shared record reader: `parseIPList` uses it, and so does `parseNameValuePairs` when more than
 * one "=" appears. `joinCommaSeparated` writes fields with the same quote doubling that the reader
 * undoes.
 */
#include "cli/flag_value.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "error.hpp"

namespace ostrel::cli {

bool parseBoolValue(const std::string& text) {
  // Matching is exact: "yes", "TRUE " or " true" are refused.
  static const std::vector<std::string> yes{"1", "t", "T", "TRUE", "true", "True"};
  static const std::vector<std::string> no{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(yes.begin(), yes.end(), text) != yes.end()) return true;
  if (std::find(no.begin(), no.end(), text) != no.end()) return false;
  throw Error("not a boolean value (use true or false)");
}

int64_t parseIntValue(const std::string& text) {
  // `digits` is where the digits begin: 1 after a sign, else 0. So "", "+" and "-" fail the size
  // check, and "1e3" or " 1" fail the digit check.
  size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (text.size() == digits || !std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                                            [](char c) { return c >= '0' && c <= '9'; })) {
    throw Error("not a whole number");
  }
  errno = 0;
  // The text is only an optional sign and digits, so `strtoll` reads all of it. Only overflow
  // remains, as with "9223372036854775808", which sets ERANGE.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) throw Error("value out of range");
  return value;
}

std::vector<std::string> splitCommaSeparated(const std::string& text) {
  std::vector<std::string> fields;
  // An empty text gives no fields, while "," gives two empty fields.
  if (text.empty()) return fields;
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (true) {
        // A quote that is opened and never closed, as in "\"ab", is refused.
        if (i >= text.size()) throw Error("extraneous or missing \" in quoted-field");
        if (text[i] == '"') {
          // Two quotes in a row inside a quoted field stand for one quote character.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      // After the closing quote only a comma or the end may follow, so "\"a\"b" is refused.
      if (i < text.size() && text[i] != ',') {
        throw Error("extraneous or missing \" in quoted-field");
      }
    } else {
      size_t end = text.find(',', i);
      if (end == std::string::npos) end = text.size();
      field = text.substr(i, end - i);
      // A quote inside an unquoted field, as in a"b, is refused.
      if (field.find('"') != std::string::npos) throw Error("bare \" in non-quoted-field");
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= text.size()) break;
    ++i;  // the comma
    // A trailing comma ends the record with one more empty field: "a," gives "a" and "".
    if (i == text.size()) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

std::vector<int64_t> parseIntList(const std::string& text) {
  std::vector<int64_t> values;
  size_t start = 0;
  while (true) {
    // At the last field `find` gives npos, and `substr` then takes the rest of the text.
    size_t end = text.find(',', start);
    // An empty field is refused by `parseIntValue`, so both "" and "1,,2" throw.
    values.push_back(parseIntValue(text.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values;
}

std::string canonicalIP(const std::string& text) {
  // 16 bytes holds either address family, and `out` is sized for the longest IPv6 text.
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return inet_ntop(AF_INET, bytes, out, sizeof out);
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped, mapped + 12, bytes)) {
      return inet_ntop(AF_INET, bytes + 12, out, sizeof out);
    }
    return inet_ntop(AF_INET6, bytes, out, sizeof out);
  }
  throw Error("invalid string being converted to IP address: " + text);
}

static std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> parseIPList(const std::string& text) {
  std::string unquoted;
  for (char c : text) {
    // Every kind of quote is dropped anywhere in the text, so the fields are never read as quoted.
    if (c != '"' && c != '\'' && c != '`') unquoted += c;
  }
  std::vector<std::string> addresses;
  for (const std::string& field : splitCommaSeparated(unquoted)) {
    addresses.push_back(canonicalIP(trimBlanks(field)));
  }
  return addresses;
}

std::vector<std::pair<std::string, std::string>> parseNameValuePairs(const std::string& text) {
  std::vector<std::string> items;
  // The count of "=" decides the form: none is refused, one makes a single pair, and more makes a
  // list.
  switch (std::count(text.begin(), text.end(), '=')) {
    case 0:
      throw Error(text + " must be formatted as key=value");
    case 1: {
      // With one "=", commas stay part of the value, and only leading and trailing double quotes
      // are removed: "\"a=b,c\"" gives key a and value "b,c".
      size_t first = text.find_first_not_of('"');
      size_t last = text.find_last_not_of('"');
      items.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
      break;
    }
    default:
      // Each item splits at its first "=", so "a=1,b=2" gives two pairs. A lone "x=1=2" gives key
      // x with value "1=2".
      items = splitCommaSeparated(text);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& item : items) {
    size_t eq = item.find('=');
    // An item without "=", such as the "b" in "a=1,b", is refused.
    if (eq == std::string::npos) throw Error(item + " must be formatted as key=value");
    pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  return pairs;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Bytes are read as unsigned, so bytes of 0x80 and above pass through unchanged instead of being
  // escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Other control bytes become two hex digits: byte 1 is written as \x01.
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string joinCommaSeparated(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& v = values[i];
    // Values without a comma, quote or line break, including empty ones, are written bare.
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
      out += v;
      continue;
    }
    out += '"';
    for (char c : v) {
      // Each quote inside a value is doubled, which `splitCommaSeparated` reads back as one.
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace ostrel::cli
