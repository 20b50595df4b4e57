#pragma once
// The one HTTP boundary of the program: a request goes in, a response (or a transport
// failure) comes out. The libcurl implementation is curl_transport.*; tests use fakes.
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace ostrel::platform {

// Whether a request that went out whole, but got no answer, may be sent again. Refused where a
// second copy would do harm: a second publication request would find the tag taken by the first.
enum class ResendAfterDelivery { Allowed, Refused };

// One HTTP request. The body is `body`, or the bytes of the file `bodyFile` when that is set
// (streamed from disk, opened afresh by every send).
struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;
  std::string bodyFile;
  ResendAfterDelivery resend = ResendAfterDelivery::Allowed;
};

// A complete answer: the final status after redirects and the whole body.
struct Response {
  long status = 0;
  std::string body;
};

// The request got no answer: connection, TLS, timeout, redirect loop, truncated or oversized
// body. what() names the request and the cause.
class TransportFailure : public Error {
 public:
  // How far the request got before the failure.
  enum class Delivery {
    NotSent,  // not sent, or not whole: the server cannot have acted on it
    Sent,     // sent whole (or an answer had begun): the server may have acted on it
  };
  explicit TransportFailure(const std::string& message, Delivery delivery = Delivery::NotSent)
      : Error(message), delivery_(delivery) {}
  Delivery delivery() const { return delivery_; }

 private:
  Delivery delivery_;
};

// Sends one request, one attempt, no retries.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `request` and returns the answer whatever its status. Throws TransportFailure when
  // no answer came, and Error when a local body file cannot be read.
  virtual Response send(const Request& request) = 0;
};

}  // namespace ostrel::platform
