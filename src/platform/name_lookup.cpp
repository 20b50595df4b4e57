#include "platform/name_lookup.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "platform/curl_url.hpp"

namespace ostrel::platform {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Parsed {
  std::string scheme;
  std::string host;  // lower case, without the brackets of an IPv6 address
};

// `text` as a URL; a proxy may be given without a scheme ("proxy.example:3128").
std::optional<Parsed> parse(const std::string& text, unsigned flags) {
  const std::optional<CurlUrlParts> parts = curlUrlParts(text, flags);
  if (!parts || parts->scheme.empty() || parts->host.empty()) return std::nullopt;
  Parsed parsed{parts->scheme, parts->host};
  if (parsed.host.size() > 2 && parsed.host.front() == '[') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  }
  return parsed;
}

bool isAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The first of `names` that is set, empty or not: libcurl takes an empty one as "no proxy".
std::optional<std::string> firstSet(const sys::EnvironmentLookup& getenv,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = getenv(name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> proxyFor(const std::string& scheme,
                                    const sys::EnvironmentLookup& getenv) {
  std::optional<std::string> proxy = scheme == "https"
                                         ? firstSet(getenv, {"https_proxy", "HTTPS_PROXY"})
                                         : firstSet(getenv, {"http_proxy", "HTTP_PROXY"});
  if (!proxy) proxy = firstSet(getenv, {"all_proxy", "ALL_PROXY"});
  if (!proxy || proxy->empty()) return std::nullopt;
  return proxy;
}

// Whether no_proxy sets `host` aside: "*", or an entry that is the host or a domain it is in.
// Address ranges (a.b.c.d/n) are not matched: a message may then name the proxy in vain.
bool setAside(const std::string& host, const sys::EnvironmentLookup& getenv) {
  const std::string list = lowerCase(firstSet(getenv, {"no_proxy", "NO_PROXY"}).value_or(""));
  std::string name = host;
  if (!name.empty() && name.back() == '.') name.pop_back();
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = std::min(list.find_first_of(", \t", at), list.size());
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (entry == "*" || entry == name) return true;
    if (name.size() > entry.size() &&
        name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string lookedUpHost(const std::string& url, const sys::EnvironmentLookup& getenv) {
  const std::optional<Parsed> target = parse(url, 0);
  if (!target) return {};
  const std::optional<std::string> proxy = proxyFor(target->scheme, getenv);
  if (!proxy || setAside(target->host, getenv)) return target->host;
  const std::optional<Parsed> through =
      parse(*proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (!through || isAddress(through->host)) return target->host;
  return through->host;
}

std::optional<std::string> hostOfLookupFailure(const std::string& curlText) {
  for (const std::string prefix : {"Could not resolve host: ", "Could not resolve proxy: "}) {
    // Other versions of libcurl add words after the name.
    if (curlText.rfind(prefix, 0) == 0 && curlText.size() > prefix.size()) {
      return curlText.substr(prefix.size(), curlText.find(' ', prefix.size()) - prefix.size());
    }
  }
  return std::nullopt;
}

std::string couldNotResolve(const std::string& host) { return "could not resolve " + host; }

}  // namespace ostrel::platform
