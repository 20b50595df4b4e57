#pragma once
// Which host name a request looks up before it connects, and how a failed lookup is told: a
// lookup that got no answer is the cause the user can act on (the DNS settings), so it is named.
#include <optional>
#include <string>

#include "sys/environment.hpp"

namespace ostrel::platform {

// The host the client itself looks up for `url`: the proxy's host when the environment names a
// proxy for the URL's scheme (as libcurl reads it: http_proxy for http; https_proxy, then
// HTTPS_PROXY for https; then all_proxy, ALL_PROXY) that no_proxy (or NO_PROXY) does not set
// aside for the URL's host ("*", the host, or a domain it ends in); else the URL's host. A proxy
// given as an IP address needs no lookup, so the URL's host is named then too. Empty when the
// URL does not parse.
std::string lookedUpHost(const std::string& url, const sys::EnvironmentLookup& getenv);

// The host named by libcurl's text of a failed lookup ("Could not resolve host: <name>",
// "Could not resolve proxy: <name>"); nullopt for any other text.
std::optional<std::string> hostOfLookupFailure(const std::string& curlText);

// "could not resolve <host>": the cause of a request whose host name was not looked up in time.
std::string couldNotResolve(const std::string& host);

}  // namespace ostrel::platform
