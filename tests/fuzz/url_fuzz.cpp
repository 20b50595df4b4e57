// URL joining and query encoding. The input's NUL-separated parts are a base URL, a reference
// and then alternating query keys and values. A joined URL parses again as a URL; a relative
// reference without its own host keeps the base's host; a query added to it keeps the URL and
// adds only form-encoded text.
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "platform/url.hpp"

namespace platform = ostrel::platform;
using ostrel::fuzz::check;

namespace {

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// The text before any query or fragment.
std::string beforeQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// A reference has a scheme when a ":" comes before any "/" (queries and fragments cut first).
bool hasScheme(const std::string& reference) {
  const std::string head = beforeQuery(reference);
  const size_t colon = head.find(':');
  return colon != std::string::npos && colon < head.find('/');
}

// The authority of a URL after its optional scheme, nullopt when it has none.
std::optional<std::string> authority(const std::string& url) {
  std::string rest = beforeQuery(url);
  if (hasScheme(rest)) rest.erase(0, rest.find(':') + 1);
  if (rest.rfind("//", 0) != 0) return std::nullopt;
  return rest.substr(
      2, rest.find('/', 2) == std::string::npos ? std::string::npos : rest.find('/', 2) - 2);
}

std::optional<std::string> join(const std::string& base, const std::string& reference) {
  try {
    return platform::urlJoin(base, reference);
  } catch (const ostrel::Error&) {
    return std::nullopt;
  }
}

void checkParsesAgain(const std::string& url, const std::string& what) {
  std::optional<std::string> again = join(url, "");
  check(again.has_value(), what + " parses as a URL", url);
  check(*again == withoutFragment(url), what + " reads back unchanged", url + " -> " + *again);
}

void checkQuery(const std::string& url, const std::map<std::string, std::string>& parameters) {
  const std::string withParameters = platform::withQuery(url, parameters);
  if (parameters.empty()) {
    check(withParameters == url, "no parameters leave the URL unchanged", url);
    return;
  }
  check(withParameters.rfind(beforeQuery(url), 0) == 0, "a query keeps the URL's path", url);
  for (const auto& [key, value] : parameters) {
    for (const std::string& piece : {platform::formEscape(key), platform::formEscape(value)}) {
      for (char c : piece) {
        check(std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                  std::string("-_.~+%").find(c) != std::string::npos,
              "form encoding leaves only safe characters", piece);
      }
    }
    check(withParameters.find(platform::formEscape(key) + "=" + platform::formEscape(value)) !=
              std::string::npos,
          "every parameter is in the query", withParameters);
  }
  checkParsesAgain(withParameters, "a URL with a query");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      ostrel::fuzz::splitAll(ostrel::fuzz::text(data, size), '\0');
  const std::string& base = parts[0];
  const std::string reference = parts.size() > 1 ? parts[1] : "";
  std::map<std::string, std::string> parameters;
  for (size_t i = 2; i + 1 < parts.size(); i += 2) parameters[parts[i]] = parts[i + 1];

  std::optional<std::string> joined = join(base, reference);
  if (!joined) return 0;
  checkParsesAgain(*joined, "a joined URL");
  if (!hasScheme(reference) && reference.rfind("//", 0) != 0) {
    check(authority(*joined) == authority(base), "a relative reference keeps the base's host",
          base + " + " + reference + " -> " + *joined);
  }
  checkQuery(*joined, parameters);
  return 0;
}
