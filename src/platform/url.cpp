/*
 * Parses URL texts into RFC 3986 components, resolves a reference against a base and writes the
 * result back as text. urlJoin is parse, resolve and compose in that order, and parse throws Error
 * on control characters, bad percent escapes, bad schemes or non-digit ports. withQuery and
 * formEscape build form-encoded queries without parsing, splitting only at the first '#' and '?'.
 * isHttpsURL is a prefix check that ignores letter case.
 */
#include "platform/url.hpp"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace ostrel::platform {

namespace {

// The five components of RFC 3986; an absent component differs from an empty one.
struct UrlParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Every parse failure reads `parse "<text>": <reason>`.
[[noreturn]] void parseError(const std::string& text, const std::string& reason) {
  throw Error(fmt::format("parse \"{}\": {}", text, reason));
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void checkCharacters(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) parseError(text, "invalid control character in URL");
    // Each '%' needs two hex digits after it, so "%4" at the end or "%zz" fails; the message shows
    // up to three bytes starting at the '%'.
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      parseError(text, fmt::format("invalid URL escape \"{}\"", text.substr(i, 3)));
    }
  }
}

bool isValidScheme(const std::string& scheme) {
  if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme[0])) == 0) return false;
  for (char c : scheme) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

void checkPort(const std::string& text, const std::string& authority) {
  // The host part starts after the last '@', so user info may itself hold ':'. A ':' before the
  // last ']' sits inside an IPv6 literal: "[::1]" has no port, "[::1]:8080" has "8080". An empty
  // port after ':' passes, as the loop finds no non-digit.
  const size_t at = authority.rfind('@');
  const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return;
  const std::string port = host.substr(colon + 1);
  for (char c : port) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      parseError(text, fmt::format("invalid port \":{}\" after host", port));
    }
  }
}

UrlParts parse(const std::string& text) {
  checkCharacters(text);
  UrlParts parts;
  std::string rest = text;
  if (const size_t hash = rest.find('#'); hash != std::string::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (const size_t mark = rest.find('?'); mark != std::string::npos) {
    parts.query = rest.substr(mark + 1);
    rest.resize(mark);
  }
  const size_t colon = rest.find(':');
  const size_t slash = rest.find('/');
  // A ':' ends a scheme only when it comes before any '/', so "a/b:c" is a plain path.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    if (colon == 0) parseError(text, "missing protocol scheme");
    const std::string scheme = rest.substr(0, colon);
    if (!isValidScheme(scheme)) parseError(text, "first path segment in URL cannot contain colon");
    parts.scheme = scheme;
    rest.erase(0, colon + 1);
  }
  if (rest.rfind("//", 0) == 0) {
    // The authority runs to the next '/' or to the end; "//h" gives authority "h" and an empty
    // path.
    const size_t end = rest.find('/', 2);
    parts.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    checkPort(text, *parts.authority);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
  }
  parts.path = rest;
  return parts;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string input) {
  std::string output;
  // Each step moves one segment from input to output or drops a dot segment. For "/a/b/../c/./d":
  // "/a" and "/b" move, "/../" pops "/b", "/c" moves, "/./" is dropped and "/d" moves, giving
  // "/a/c/d". A ".." at the root pops nothing.
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      const size_t last = output.rfind('/');
      output.resize(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input = next == std::string::npos ? std::string() : input.substr(next);
    }
  }
  return output;
}

std::string merge(const UrlParts& base, const std::string& path) {
  // A base with an authority and an empty path acts as "/". Otherwise everything after the last
  // '/' of the base path is replaced: "/api/v1" with "apps/" gives "/api/apps/", while "/api/v1/"
  // gives "/api/v1/apps/".
  if (base.authority && base.path.empty()) return "/" + path;
  const size_t last = base.path.rfind('/');
  return last == std::string::npos ? path : base.path.substr(0, last + 1) + path;
}

UrlParts resolve(const UrlParts& base, const UrlParts& ref) {
  UrlParts target;
  // A reference with a scheme is taken whole, even when its scheme equals the base's.
  if (ref.scheme) {
    target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  target.scheme = base.scheme;
  // The fragment always comes from the reference, never from the base.
  target.fragment = ref.fragment;
  if (ref.authority) {
    target.authority = ref.authority;
    target.path = removeDotSegments(ref.path);
    target.query = ref.query;
    return target;
  }
  target.authority = base.authority;
  if (ref.path.empty()) {
    target.path = base.path;
    // An empty reference path keeps the base path, and the base query too unless the reference has
    // one, so "?x" replaces only the query.
    target.query = ref.query ? ref.query : base.query;
  } else {
    target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : merge(base, ref.path));
    target.query = ref.query;
  }
  return target;
}

// RFC 3986 section 4.2: a first path segment holding ":" would read as a scheme.
bool firstSegmentHasColon(const std::string& path) {
  return path.substr(0, path.find('/')).find(':') != std::string::npos;
}

std::string compose(const UrlParts& parts) {
  std::string text;
  if (parts.scheme) text += *parts.scheme + ":";
  if (parts.authority) {
    text += "//" + *parts.authority;
  } else if (parts.path.rfind("//", 0) == 0) {
    // Without an authority, a path starting with "//" would read as one (section 5.2.4 note).
    text += "/.";
  } else if (!parts.scheme && firstSegmentHasColon(parts.path)) {
    // Without a scheme, a path like "a:b" would reparse as scheme "a", so "./" is put in front.
    text += "./";
  }
  text += parts.path;
  if (parts.query) text += "?" + *parts.query;
  if (parts.fragment) text += "#" + *parts.fragment;
  return text;
}

}  // namespace

std::string urlJoin(const std::string& base, const std::string& reference) {
  const UrlParts baseParts = parse(base);
  const UrlParts refParts = parse(reference);
  return compose(resolve(baseParts, refParts));
}

std::string formEscape(const std::string& text) {
  std::string out;
  // Each byte is handled alone, so a multibyte UTF-8 character gives one %XX per byte; "x y&z"
  // becomes "x+y%26z".
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string withQuery(const std::string& url,
                      const std::map<std::string, std::string>& parameters) {
  if (parameters.empty()) return url;
  std::string encoded;
  // std::map iterates in ascending key order, which fixes the parameter order.
  for (const auto& [key, value] : parameters) {
    if (!encoded.empty()) encoded += '&';
    encoded += formEscape(key) + "=" + formEscape(value);
  }
  const size_t hash = url.find('#');
  std::string head = url.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
  const size_t mark = head.find('?');
  // Three cases keep exactly one separator: "h/p" gets "?a=1", "h/p?" gets "a=1", and "h/p?x=0"
  // gets "&a=1". Any "#frag" is put back after the query.
  if (mark == std::string::npos) {
    head += "?" + encoded;
  } else if (mark + 1 == head.size()) {
    head += encoded;
  } else {
    head += "&" + encoded;
  }
  return head + fragment;
}

bool isHttpsURL(const std::string& url) {
  constexpr std::string_view kPrefix = "https://";
  if (url.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace ostrel::platform
