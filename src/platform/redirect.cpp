/*
 * Decides which redirects a request follows and builds the request sent after one.
 * isFollowedRedirect picks the statuses, redirectRefusal compares the parsed origins of both URLs
 * under the given rule, and redirectedRequest rewrites the request for the new location. Error
 * texts name URLs through withoutQuery.
 */
#include "platform/redirect.hpp"

#include <fmt/format.h>

#include "platform/curl_url.hpp"

namespace ostrel::platform {

namespace {

using Origin = CurlUrlParts;

// The origin of an absolute URL; nullopt when it does not parse.
std::optional<Origin> originOf(const std::string& text) { return curlUrlParts(text); }

std::string originText(const Origin& origin) {
  return origin.scheme + "://" + origin.host + ":" + origin.port;
}

}  // namespace

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::optional<std::string> redirectRefusal(RedirectRule rule, const std::string& from,
                                           const std::string& to) {
  const auto source = originOf(from);
  const auto target = originOf(to);
  const std::string refused =
      fmt::format("refused to follow the redirect to '{}'", withoutQuery(to));
  // A URL that does not parse refuses the redirect under either rule.
  if (!source || !target) return refused + ": not a valid URL";
  if (rule == RedirectRule::SameOrigin) {
    if (source->scheme == target->scheme && source->host == target->host &&
        source->port == target->port) {
      return std::nullopt;
    }
    return fmt::format("{}: the request carries credentials, which are only sent on to {}", refused,
                       originText(*source));
  }
  // Under the other rule only a step down from https is refused; http to https or http to http
  // passes.
  if (source->scheme == "https" && target->scheme != "https") {
    return refused + ": a request sent over https is never redirected to plain http";
  }
  return std::nullopt;
}

Request redirectedRequest(const Request& request, long status, const std::string& location) {
  Request next = request;
  next.url = location;
  next.connection = Connection::Reuse;
  // For example, POST after 302 becomes GET, PUT after 302 stays PUT, and HEAD after 303 stays
  // HEAD.
  const bool toGet = (status == 303 && request.method != "HEAD") ||
                     ((status == 301 || status == 302) && request.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.clear();
    next.bodyFile.clear();
  }
  return next;
}

}  // namespace ostrel::platform
