#pragma once
// URL reference resolution and query building for requests.
#include <map>
#include <string>

namespace ostrel::platform {

// Resolves `reference` against `base` by the reference resolution of RFC 3986 (section 5.2):
// "api/apps/" extends the base's path, "/api/apps/" replaces it. Throws Error when either
// text is not a valid URL reference.
std::string urlJoin(const std::string& base, const std::string& reference);

// Form-encodes `parameters` in ascending key order ("a=1&b=x+y") and appends them to the
// query of `url` after any query it already has. An empty map leaves `url` unchanged.
std::string withQuery(const std::string& url, const std::map<std::string, std::string>& parameters);

// Whether `url` begins with the scheme "https://" (in any letter case).
bool isHttpsURL(const std::string& url);

// Form-encodes one key or value: unreserved bytes stay, a blank becomes "+", others "%XX".
std::string formEscape(const std::string& text);

}  // namespace ostrel::platform
