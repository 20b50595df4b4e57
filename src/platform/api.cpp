#include "platform/api.hpp"

#include <fmt/format.h>

#include "build_config.hpp"
#include "platform/redirect.hpp"
#include "platform/status.hpp"
#include "platform/url.hpp"

namespace ostrel::platform {

namespace {

std::string base64(const std::string& input) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < input.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(input[i]) << 16) |
                       (static_cast<unsigned char>(input[i + 1]) << 8) |
                       static_cast<unsigned char>(input[i + 2]);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (const size_t rest = input.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(input[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(input[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string basicAuthorization(const std::string& username, const std::string& token) {
  return "Basic " + base64(username + ":" + token);
}

namespace {

// A request of the session `api` with its basic authentication.
Request authorizedRequest(const API& api, const std::string& method, const std::string& url,
                          const std::string& contentType) {
  Request request;
  request.method = method;
  request.url = url;
  request.headers = {{"Content-Type", contentType},
                     {"Authorization", basicAuthorization(api.username, api.token)}};
  return request;
}

}  // namespace

API makeAPI(const std::string& environment, const std::string& username, const std::string& token,
            HttpClient http) {
  return API{environment, username, token, "https://" + environment + "/", std::move(http)};
}

Response API::get(const std::map<std::string, std::string>& query, const std::string& path) const {
  const Request request =
      authorizedRequest(*this, "GET", withQuery(urlJoin(baseURL, path), query), "application/json");
  return sendChecked(http, request, requestFailedOn(path));
}

Response API::post(const std::string& path, const json::OrderedJson& body,
                   ResendAfterDelivery resend) const {
  Request request =
      authorizedRequest(*this, "POST", urlJoin(baseURL, path), "application/json; charset=utf-8");
  request.resend = resend;
  request.body = json::dump(body);
  return sendChecked(http, request, requestFailedOn(path));
}

Response API::uploadFile(const std::string& filePath, const std::string& uploadURL,
                         UploadProgressCallback progress) const {
  Request request;
  request.method = "PUT";
  request.url = uploadURL;
  request.headers = {{"Content-Type", "application/gzip"}};
  request.bodyFile = filePath;
  // The archive is the app's source: it never travels unencrypted, not even after a redirect.
  if (!isHttpsURL(uploadURL)) {
    throw RequestRefused(fmt::format("refused to upload to '{}': the upload URL is not https",
                                     withoutQuery(uploadURL)));
  }
  request.redirects = RedirectRule::AnyHostNoDowngrade;
  request.stallLimit = kUploadStallLimit;
  // Once the archive is out whole, a lost answer leaves the outcome unknown: sending it again
  // would only repeat the wait (and the storage's work), so the caller says what is known.
  request.resend = ResendAfterDelivery::Refused;
  request.onUploadProgress = std::move(progress);
  return sendChecked(http, request, "unable to execute request");
}

void API::verifyCredentials() const {
  std::string verifyURL;
  try {
    verifyURL = urlJoin(baseURL, "api/verify/");
  } catch (const Error&) {
    throw Error("could not verify credentials");
  }
  try {
    Request probe{"GET", build::probeURL, {}, {}, {}};
    probe.redirects = RedirectRule::AnyHostNoDowngrade;
    http.sendOnce(probe);
  } catch (const TransportFailure& failure) {
    // An answer too large to keep is an answer all the same.
    if (failure.kind() != TransportFailure::Kind::TooLarge) throw Error("No internet connection");
  } catch (const RequestRefused&) {
    // A redirect that is not followed (no valid URL) is an answer all the same: connected.
  }
  Request request{
      "GET", verifyURL, {{"X-OSTREL-DEV", username}, {"X-OSTREL-TOKEN", token}}, {}, {}};
  Response response;
  try {
    response = http.send(request);
  } catch (const TransportFailure& failure) {
    // The specified text, then what really happened: retrying later does not heal every cause.
    throw Error(
        fmt::format("unable to verify credentials. Please try again later. ({})", failure.cause()));
  }
  if (response.status != 204) {
    std::string text =
        "the provided email address and token are not registered at OSTREL. Please rerun the "
        "'configure' command with valid credentials";
    // Only a refusal of the credentials means what the text says; name any other answer.
    if (response.status != 401 && response.status != 403) {
      text += fmt::format(" (server answered {})", response.status);
    }
    throw Error(text);
  }
}

}  // namespace ostrel::platform
