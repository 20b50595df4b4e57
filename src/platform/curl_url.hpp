#pragma once
// A URL's scheme, host and port as libcurl reads them: what the transport will connect to, so
// the checks made before a request (a redirect's origin, the host a lookup failed for) agree with
// the connection itself.
#include <optional>
#include <string>

namespace ostrel::platform {

struct CurlUrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string port;    // the scheme's default when none is given; "" when libcurl knows none
};

// `text` parsed by libcurl with `flags` (CURLU_*); a part libcurl does not find is "". nullopt
// when the text does not parse.
std::optional<CurlUrlParts> curlUrlParts(const std::string& text, unsigned flags = 0);

}  // namespace ostrel::platform
