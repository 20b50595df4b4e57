#pragma once
// Text forms of flag values: how a command-line word becomes a typed value, and how a default
// is shown in help. Each parser throws ostrel::Error with the reason when the text is invalid.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::cli {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts ("0", "f", ...).
bool parseBoolValue(const std::string& text);
// A whole number in decimal with an optional sign, fitting 64 bits.
int64_t parseIntValue(const std::string& text);
// One comma-separated record: fields may be double-quoted ("" inside stands for one quote);
// an empty text gives no fields.
std::vector<std::string> splitCommaSeparated(const std::string& text);
// Comma-separated whole numbers, e.g. "42,43".
std::vector<int64_t> parseIntList(const std::string& text);
// An IPv4 or IPv6 address in its canonical form (IPv4-mapped IPv6 addresses become IPv4).
std::string canonicalIP(const std::string& text);
// Comma-separated IP addresses (quotes ignored, blanks around each trimmed), canonical form.
std::vector<std::string> parseIPList(const std::string& text);
// name=value pairs: a text with exactly one "=" is one pair (commas included); with more than
// one "=" it is a comma-separated list of pairs; a pair without "=" is refused.
std::vector<std::pair<std::string, std::string>> parseNameValuePairs(const std::string& text);
// `text` in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);
// Values joined by commas, a value holding a comma, quote or line break in double quotes.
std::string joinCommaSeparated(const std::vector<std::string>& values);

}  // namespace ostrel::cli
