#pragma once
// An authenticated platform session and its transport routines.
#include <map>
#include <string>

#include "platform/json_fields.hpp"
#include "platform/retry.hpp"
#include "platform/status.hpp"
#include "platform/transport.hpp"

namespace ostrel::platform {

// An upload has no time limit, however large the archive and slow the link: it fails when it
// moves less than 1 KiB per second for a minute while the archive is on its way out, or when
// the answer has not begun ten minutes after the archive's last byte left this machine (proxies
// on the way may still hold much of it then, passing it on at the link's pace).
inline constexpr StallLimit kUploadStallLimit{1024, std::chrono::seconds{60},
                                              std::chrono::seconds{600}};

// A session with one platform environment. A plain value, never changed once made. Requests
// carry credentials, so they follow redirects only within the same scheme, host and port.
struct API {
  std::string environment;  // host, no scheme, no trailing slash
  std::string username;     // e-mail address of the development account
  std::string token;
  std::string baseURL;  // "https://" + environment + "/"
  HttpClient http;      // what the requests go through

  // GET `path` (resolved against baseURL) with `query` form-encoded in key order, basic
  // authentication and Content-Type application/json, under the retry rule. Returns the 200
  // answer; throws "unable to execute request on '<path>'" after transport failures and
  // StatusError otherwise ("request returned <status>" or the 400 detail).
  Response get(const std::map<std::string, std::string>& query, const std::string& path) const;
  // POST `body` as compact JSON to `path` with basic authentication; errors as get(). With
  // `resend` Refused, a request that was sent whole but got no answer is not sent again and
  // throws AnswerLost.
  Response post(const std::string& path, const json::OrderedJson& body,
                ResendAfterDelivery resend = ResendAfterDelivery::Allowed) const;
  // PUT the file at `filePath` to the absolute `uploadURL` as application/gzip, without
  // authentication, streamed from disk and read afresh for every attempt, each attempt bounded
  // by kUploadStallLimit instead of a time limit; redirects to other hosts are followed, but
  // never to plain http; `progress`, when set, follows each attempt. An attempt that got the
  // whole file out but no answer is not repeated (the storage may have it, and the platform
  // act on it): it throws AnswerLost. Throws RequestRefused before sending anything when
  // `uploadURL` is not https or for such a redirect, the file's read error as is, RequestFailed
  // "unable to execute request" after transport failures (its kind() Stalled when the last
  // attempt stalled), StatusError otherwise.
  Response uploadFile(const std::string& filePath, const std::string& uploadURL,
                      UploadProgressCallback progress = {}) const;
  // Probes the network (one plain-HTTP GET of the build's probe URL, no retries) and proves
  // the credentials with GET api/verify/, which must answer 204. Throws the matching message,
  // followed by the cause in parentheses where the message alone would mislead: the transport
  // failure, or "server answered <status>" for a status other than 401 and 403.
  void verifyCredentials() const;
};

// Whether newAPI proves the credentials with the platform.
enum class Verify { No, Yes };

// A session for explicit values that sends through `http`; baseURL is derived from
// `environment`.
API makeAPI(const std::string& environment, const std::string& username, const std::string& token,
            HttpClient http);

// The header value of HTTP basic authentication for `username` and `token`.
std::string basicAuthorization(const std::string& username, const std::string& token);

}  // namespace ostrel::platform
