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
// does not decode or the array is empty. A text longer than kEchoedAnswerLimit bytes is cut
// there (at a character boundary) and ends with "... (<n> more bytes)".
inline constexpr std::size_t kEchoedAnswerLimit = 1024;
Error formatStatusCode400Error(const Response& response);

// A request that must not be sent twice went out whole, but its answer never came: the server
// may or may not have acted on it. what() names the request and the transport's cause.
class AnswerLost : public Error {
 public:
  using Error::Error;
};

// A request that got no answer: what() is the caller's message (with the cause when the request
// failed for a reason retrying could not mend: an answer too large, a name not resolved);
// kind() and cause() are the transport's, for callers that name the cause themselves.
class RequestFailed : public Error {
 public:
  RequestFailed(const std::string& message, const TransportFailure& failure)
      : Error(message), kind_(failure.kind()), cause_(failure.cause()) {}
  TransportFailure::Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }

 private:
  TransportFailure::Kind kind_;
  std::string cause_;
};

// The status rule of the shared transport routines: returns on 200, throws StatusError with
// formatStatusCode400Error's text on 400 and "request returned <status>" on any other status.
void requireSuccess(const Response& response);

// "unable to execute request on '<path>'": the error of a request to `path` that got no answer.
std::string requestFailedOn(const std::string& path);

// Sends `request` with `http` and applies requireSuccess to the answer. A transport failure
// throws RequestFailed `transportMessage` (followed by " (<cause>)" for an answer too large or a
// name not resolved), or
// AnswerLost when the request went out whole and its ResendAfterDelivery is Refused.
Response sendChecked(const HttpClient& http, const Request& request,
                     const std::string& transportMessage);

}  // namespace ostrel::platform
