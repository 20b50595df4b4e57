#pragma once
// Lenient, explicit JSON decoding for the records of the platform: unknown keys are ignored,
// a missing key or null leaves the field empty, a value of the wrong type is an Error naming
// the record, the key and the types.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ostrel::platform::json {

using Json = nlohmann::json;
// Encoders keep keys in the order they are added.
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects an answer may have; the records go 5 levels deep.
inline constexpr int kMaxDepth = 64;

// Parses `text` as one JSON value; a syntax error throws Error with the parser's message, and
// arrays or objects nested deeper than kMaxDepth levels "JSON nested deeper than 64 levels".
Json parse(const std::string& text);

// Compact text of `value`; invalid UTF-8 in texts is replaced rather than refused.
std::string dump(const OrderedJson& value);

// The members of a record being decoded; `record` names it in error texts.
class ObjectReader {
 public:
  // Throws Error unless `value` is an object or null (null reads as an empty record).
  ObjectReader(const Json& value, std::string record);

  int64_t integer(const char* key) const;
  std::string text(const char* key) const;
  std::vector<std::string> textList(const char* key) const;
  // The member `key` for a nested decoder; nullptr when missing or null.
  const Json* member(const char* key) const;
  // The member `key` as a list (empty when missing or null); throws unless it is an array.
  std::vector<const Json*> list(const char* key) const;

 private:
  [[noreturn]] void wrongType(const char* key, const char* expected, const Json& got) const;
  const Json* value_;
  std::string record_;
};

// Throws Error unless `value` is an array or null; `what` names it in error texts.
std::vector<const Json*> arrayItems(const Json& value, const std::string& what);

}  // namespace ostrel::platform::json
