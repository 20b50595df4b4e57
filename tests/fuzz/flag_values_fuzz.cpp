// Flag values from the command line: booleans, whole numbers, comma lists, integer lists, IP
// lists, NAME=value maps and docker volumes. The input holds several words separated by NUL
// bytes (a command-line word never holds one); every parser reads every word.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/flag_value.hpp"
#include "error.hpp"
#include "fuzz_support.hpp"
#include "runtime/docker.hpp"

using ostrel::fuzz::check;
namespace cli = ostrel::cli;

namespace {

// Runs one parser and turns a refusal into nullopt, demanding that the refusal carry a non-empty
// message; exceptions other than ostrel::Error are not caught and end the run as a crash.
template <typename Parse>
auto attempt(Parse parse) -> std::optional<decltype(parse())> {
  try {
    return parse();
  } catch (const ostrel::Error& error) {
    check(error.what()[0] != '\0', "a refused value has a reason");
    return std::nullopt;
  }
}

// Prints values as the comma list parseIntList reads, e.g. {1, -2} as "1,-2".
std::string joinIntegers(const std::vector<int64_t>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(values[i]);
  return out;
}

void checkScalars(const std::string& word) {
  if (auto value = attempt([&] { return cli::parseBoolValue(word); })) {
    // Booleans are checked through the canonical spellings "true" and "false", not through the
    // input word.
    check(cli::parseBoolValue(*value ? "true" : "false") == *value, "booleans print and read back");
  }
  if (auto value = attempt([&] { return cli::parseIntValue(word); })) {
    check(cli::parseIntValue(std::to_string(*value)) == *value, "whole numbers read back", word);
  }
  const std::string quotedWord = cli::quoted(word);
  check(quotedWord.size() >= 2 && quotedWord.front() == '"' && quotedWord.back() == '"',
        "a quoted text is in quotes", word);
  // Bytes between the outer quotes must be printable: those below 0x20 and 0x7f are refused, bytes
  // from 0x80 up pass.
  for (size_t i = 1; i + 1 < quotedWord.size(); ++i) {
    const auto c = static_cast<unsigned char>(quotedWord[i]);
    check(c >= 0x20 && c != 0x7f, "a quoted text holds no control character", word);
  }
}

void checkLists(const std::string& word) {
  if (auto fields = attempt([&] { return cli::splitCommaSeparated(word); })) {
    // One empty field and no field at all share the empty text.
    if (!(fields->size() == 1 && fields->front().empty())) {
      const std::string joined = cli::joinCommaSeparated(*fields);
      check(cli::splitCommaSeparated(joined) == *fields, "comma lists read back", word);
    }
  }
  if (auto values = attempt([&] { return cli::parseIntList(word); })) {
    // An accepted integer list is never empty, and printing it with joinIntegers and parsing again
    // gives the same values.
    check(!values->empty(), "an integer list has at least one value", word);
    check(cli::parseIntList(joinIntegers(*values)) == *values, "integer lists read back", word);
  }
  if (auto address = attempt([&] { return cli::canonicalIP(word); })) {
    // canonicalIP must be idempotent, and each entry of an IP list must already be in that form.
    check(cli::canonicalIP(*address) == *address, "a canonical address stays canonical", word);
  }
  if (auto addresses = attempt([&] { return cli::parseIPList(word); })) {
    for (const std::string& address : *addresses) {
      check(cli::canonicalIP(address) == address, "IP lists hold canonical addresses", word);
    }
  }
  if (auto pairs = attempt([&] { return cli::parseNameValuePairs(word); })) {
    check(!pairs->empty(), "a map value gives at least one pair", word);
    for (const auto& [name, value] : *pairs) {
      // A quote in the word lets a pair differ from the raw text, so such words skip the substring
      // check.
      check(
          word.find(name + "=" + value) != std::string::npos || word.find('"') != std::string::npos,
          "a pair is a piece of the text", word);
    }
  }
}

// All words are parsed together as one volume list: each must give exactly one mount, contain a
// single colon, and map its host part to its container part.
void checkVolumes(const std::vector<std::string>& words) {
  auto volumes = attempt([&] { return ostrel::runtime::parseVolumes(words); });
  if (!volumes) return;
  check(volumes->size() == words.size(), "every volume text gives one mount");
  for (const std::string& word : words) {
    const size_t colon = word.find(':');
    check(colon != std::string::npos && word.find(':', colon + 1) == std::string::npos,
          "a volume text has one colon", word);
    auto mount = volumes->find(word.substr(0, colon));
    check(mount != volumes->end() && mount->second == word.substr(colon + 1),
          "a volume maps its host path to its container path", word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // splitAll always returns at least one word, so an empty input is checked as one empty word.
  const std::vector<std::string> words =
      ostrel::fuzz::splitAll(ostrel::fuzz::text(data, size), '\0');
  // Inputs of more than 16 words are skipped, bounding the work of one run.
  if (words.size() > 16) return 0;
  for (const std::string& word : words) {
    checkScalars(word);
    checkLists(word);
  }
  checkVolumes(words);
  return 0;
}
