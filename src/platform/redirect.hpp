#pragma once
// Which redirects a request follows, and what the request looks like after one.
#include <optional>
#include <string>

#include "platform/transport.hpp"

namespace ostrel::platform {

// True for the statuses whose Location is followed: 301, 302, 303, 307 and 308.
bool isFollowedRedirect(long status);

// Why `rule` forbids following a redirect from the absolute URL `from` to the absolute URL
// `to`, as a complete error text naming the refused location (without its query); nullopt when
// the redirect may be followed. SameOrigin compares scheme, host (any case) and port (explicit
// or the scheme's default); AnyHostNoDowngrade refuses only https to anything but https.
std::optional<std::string> redirectRefusal(RedirectRule rule, const std::string& from,
                                           const std::string& to);

// The request that follows a `status` redirect of `request` to `location`: a 303 (except after
// HEAD), and a 301 or 302 after POST, become a GET without body; every other redirect repeats
// method, headers and body.
Request redirectedRequest(const Request& request, long status, const std::string& location);

// `url` without its query and fragment, which may carry signatures: how error texts name URLs.
std::string withoutQuery(const std::string& url);

}  // namespace ostrel::platform
