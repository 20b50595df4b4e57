#pragma once
// How answers of the platform and the system service turn into errors.
#include "error.hpp"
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

// The status rule of the shared transport routines: returns on 200, throws StatusError with
// formatStatusCode400Error's text on 400 and "request returned <status>" on any other status.
void requireSuccess(const Response& response);

}  // namespace ostrel::platform
