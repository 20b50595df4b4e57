#pragma once
// How answers of the platform and the system service turn into errors.
#include "error.hpp"
#include "platform/retry.hpp"
#include "platform/transport.hpp"

namespace ostrel::platform {

// An answer whose status is not success; the answer stays available to callers that need it.
class StatusError : public Error {
 public:
  StatusError(const std::string& message, Response response)
      : Error(message), response_(std::move(response)) {}
  const Response& response() const { return response_; }

 private:
  Response response_;
};

// The error of a 400 answer: its body decoded as an array of detail records, each written as
// "[field] detail" (or "detail" without a field), joined by ", "; the raw body when the body
// does not decode or the array is empty.
Error formatStatusCode400Error(const Response& response);

// A request that must not be sent twice went out whole, but its answer never came: the server
// may or may not have acted on it. what() names the request and the transport's cause.
class AnswerLost : public Error {
 public:
  using Error::Error;
};

// The status rule of the shared transport routines: returns on 200, throws StatusError with
// formatStatusCode400Error's text on 400 and "request returned <status>" on any other status.
void requireSuccess(const Response& response);

// "unable to execute request on '<path>'": the error of a request to `path` that got no answer.
std::string requestFailedOn(const std::string& path);

// Sends `request` with `http` and applies requireSuccess to the answer. A transport failure
// throws ostrel::Error `transportMessage`, or AnswerLost when the request went out whole and
// its ResendAfterDelivery is Refused.
Response sendChecked(const HttpClient& http, const Request& request,
                     const std::string& transportMessage);

}  // namespace ostrel::platform
