/*
 * Turns JSON text into library values under a nesting limit, and turns library errors into Error
 * with short messages. It then reads record members by key with type checks. ObjectReader keeps a
 * pointer to the value it was given, so that value must outlive the reader and the pointers and
 * lists it returns. Each typed lookup goes through member, which makes a missing key, a null value
 * and a null record all read as absent. wrongType builds the message that names the record, the
 * key and both types.
 */
#include "platform/json_fields.hpp"

#include <fmt/format.h>

#include <limits>

#include "error.hpp"

namespace ostrel::platform::json {

namespace {

// All three number kinds read as "number", so a float where an integer is wanted gives "expected
// integer, got number".
const char* typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

// The library prefixes its messages with an identifier such as "[json.exception.parse_error.101] ".
std::string withoutPrefix(const std::string& message) {
  // rfind at position 0 only checks for the prefix at the start. A message without the closing "]
  // " is kept whole.
  if (message.rfind("[json.exception.", 0) != 0) return message;
  const size_t end = message.find("] ");
  return end == std::string::npos ? message : message.substr(end + 2);
}

}  // namespace

Json parse(const std::string& text) {
  // Checked as each array or object opens, before the library builds it: a text of nested
  // brackets would otherwise cost far more memory than its size.
  auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // Returning true keeps every value, so the callback only matters for its throw. It throws at
    // the opening bracket, before the level's contents are parsed.
    if (opens && depth >= kMaxDepth) {
      throw Error(fmt::format("JSON nested deeper than {} levels", kMaxDepth));
    }
    return true;
  };
  try {
    return Json::parse(text, limitDepth);
  } catch (const Json::exception& error) {
    // Syntax errors reach the user as the parser's message with the bracketed identifier stripped.
    throw Error(withoutPrefix(error.what()));
  }
}

std::string dump(const OrderedJson& value) {
  // An indent of -1 gives the compact form. The replace handler writes U+FFFD for invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

ObjectReader::ObjectReader(const Json& value, std::string record)
    : value_(&value), record_(std::move(record)) {
  // Null is accepted so that an absent nested record decodes like an empty one.
  if (!value.is_object() && !value.is_null()) {
    throw Error(fmt::format("cannot decode {}: expected object, got {}", record_, typeName(value)));
  }
}

void ObjectReader::wrongType(const char* key, const char* expected, const Json& got) const {
  throw Error(fmt::format("cannot decode {}.{}: expected {}, got {}", record_, key, expected,
                          typeName(got)));
}

const Json* ObjectReader::member(const char* key) const {
  // A null record has no members, so every field reads as missing.
  if (!value_->is_object()) return nullptr;
  auto found = value_->find(key);
  // A key that is present with null is treated the same as a missing key.
  if (found == value_->end() || found->is_null()) return nullptr;
  return &*found;
}

int64_t ObjectReader::integer(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return 0;
  // is_number_integer is also true for unsigned numbers, so those are excluded here and
  // range-checked below. 9223372036854775807 fits, while 9223372036854775808 throws "expected
  // 64-bit integer".
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(number);
    }
    wrongType(key, "64-bit integer", *value);
  }
  // Reached for floats, strings and any other type. wrongType never returns, so no value is needed
  // after it.
  wrongType(key, "integer", *value);
}

std::string ObjectReader::text(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return {};
  if (!value->is_string()) wrongType(key, "string", *value);
  return value->get<std::string>();
}

std::vector<const Json*> ObjectReader::list(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return {};
  if (!value->is_array()) wrongType(key, "array", *value);
  std::vector<const Json*> items;
  for (const auto& item : *value) items.push_back(&item);
  return items;
}

std::vector<std::string> ObjectReader::textList(const char* key) const {
  std::vector<std::string> texts;
  for (const Json* item : list(key)) {
    // Null items become empty texts, which keeps the positions. Any other non-string item fails
    // with an error naming the list's key, not the item's index.
    if (item->is_null()) {
      texts.emplace_back();
    } else if (item->is_string()) {
      texts.push_back(item->get<std::string>());
    } else {
      wrongType(key, "string", *item);
    }
  }
  return texts;
}

std::vector<const Json*> arrayItems(const Json& value, const std::string& what) {
  // As in ObjectReader, null reads as empty, so a missing top-level list is not an error.
  if (value.is_null()) return {};
  if (!value.is_array()) {
    throw Error(fmt::format("cannot decode {}: expected array, got {}", what, typeName(value)));
  }
  std::vector<const Json*> items;
  for (const auto& item : value) items.push_back(&item);
  return items;
}

}  // namespace ostrel::platform::json
