#pragma once
// The one HTTP boundary of the program: a request goes in, a response (or a transport
// failure) comes out. The libcurl implementation is curl_transport.*; tests use fakes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace ostrel::platform {

// Whether a request that went out whole, but got no answer, may be sent again. Refused where a
// second copy would do harm: a second publication request would find the tag taken by the first.
enum class ResendAfterDelivery { Allowed, Refused };

// Which redirects a request may follow (at most 10 either way).
enum class RedirectRule {
  // Only to the same scheme, host and port: for requests that carry credentials in headers,
  // basic authentication or the body.
  SameOrigin,
  // To any host, but never from https to http: for requests without credentials.
  AnyHostNoDowngrade,
};

// How long one attempt may take unless its request says otherwise, redirects included.
inline constexpr std::chrono::milliseconds kAttemptTimeLimit{120'000};

// The most an answer may hold unless its request says otherwise: JSON answers of the platform
// and the system service are far smaller, and a larger one is refused before it fills memory.
inline constexpr std::size_t kAnswerLimit = std::size_t{4} << 20;  // 4 MiB

// An attempt that, while its body is still on the way out (connecting included) or its answer
// is coming in, moves fewer than `bytesPerSecond` bytes per second over `window` has stalled.
// Between the last body byte out (taken by the connection and acknowledged by the next hop) and
// the first byte of the answer nothing moves by nature: that wait may last `answerWait`.
struct StallLimit {
  long bytesPerSecond = 0;
  std::chrono::seconds window{0};
  std::chrono::seconds answerWait{0};
};

// Whether an attempt may use a connection this run already opened to the same host.
enum class Connection { Reuse, Fresh };
// How far the body of one attempt has been sent: `sent` of `total` bytes (out of this machine's
// buffers, where that can be told); `finished` once the attempt has ended, with or without an
// answer. A new attempt starts again from zero.
struct UploadProgress {
  int64_t sent = 0;
  int64_t total = 0;
  bool finished = false;
};

// Called on the sending thread while a body goes out, and about once a second while the answer
// is awaited; must not throw.
using UploadProgressCallback = std::function<void(const UploadProgress&)>;

// One HTTP request. The body is `body`, or the bytes of the file `bodyFile` when that is set
// (streamed from disk, opened afresh by every send).
struct Request {
  Request() = default;
  Request(std::string method, std::string url,
          std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {},
          std::string bodyFile = {}, ResendAfterDelivery resend = ResendAfterDelivery::Allowed)
      : method(std::move(method)),
        url(std::move(url)),
        headers(std::move(headers)),
        body(std::move(body)),
        bodyFile(std::move(bodyFile)),
        resend(resend) {}

  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;
  std::string bodyFile;
  ResendAfterDelivery resend = ResendAfterDelivery::Allowed;
  RedirectRule redirects = RedirectRule::SameOrigin;
  Connection connection = Connection::Reuse;
  // Limit of this attempt, redirects included; none means kAttemptTimeLimit, or no limit at all
  // when `stallLimit` is set.
  std::optional<std::chrono::milliseconds> timeLimit;
  // When set, the attempt fails when it stalls, or when its answer does not begin in time once
  // the body is out, however long it takes while it moves.
  std::optional<StallLimit> stallLimit;
  // The most bytes of an answer body kept; a larger answer is a TooLarge failure.
  std::size_t maxAnswerBytes = kAnswerLimit;
  UploadProgressCallback onUploadProgress = {};  // optional: reports the body file's progress
};

// A complete answer: the final status after redirects and the whole body.
struct Response {
  long status = 0;
  std::string body;
};

// The request got no answer: connection, TLS, timeout, stall, redirect loop, truncated or
// oversized body. what() names the request and the cause; cause() is the cause alone.
class TransportFailure : public Error {
 public:
  // How far the request got before the failure.
  enum class Delivery {
    NotSent,  // not sent, or not whole: the server cannot have acted on it
    Sent,     // sent whole (or an answer had begun): the server may have acted on it
  };
  // Why no answer came. A TLS peer that fails verification, an answer larger than the request
  // allows, and a name lookup that failed after the resolver's own attempts and waits, cannot
  // heal within seconds: they are not retried.
  enum class Kind {
    Network,
    TlsVerification,
    TooLarge,    // the answer is larger than the request's maxAnswerBytes
    Stalled,     // the transfer fell below the request's stall limit
    NameLookup,  // the host's name was not resolved; the resolver has tried as it is told to
  };

  explicit TransportFailure(const std::string& message, Delivery delivery = Delivery::NotSent)
      : Error(message), cause_(message), kind_(Kind::Network), delivery_(delivery) {}
  // `request` names the request ("GET https://host/path"), `cause` what went wrong.
  TransportFailure(const std::string& request, const std::string& cause, Kind kind,
                   Delivery delivery = Delivery::NotSent)
      : Error(request + ": " + cause), cause_(cause), kind_(kind), delivery_(delivery) {}

  const std::string& cause() const { return cause_; }
  Kind kind() const { return kind_; }
  bool retryable() const {
    return kind_ != Kind::TlsVerification && kind_ != Kind::TooLarge && kind_ != Kind::NameLookup;
  }
  Delivery delivery() const { return delivery_; }
  // The same failure with `note` appended to what().
  TransportFailure noted(const std::string& note) const {
    TransportFailure copy(std::string(what()) + " " + note, delivery_);
    copy.cause_ = cause_;
    copy.kind_ = kind_;
    return copy;
  }

 private:
  std::string cause_;
  Kind kind_;
  Delivery delivery_;
};

// The client refused to send a request, or to follow its redirect, because credentials or
// data would leave the secure path (another origin, plain http); what() names the refused
// location. Never retried: the server would only answer the same again.
class RequestRefused : public Error {
 public:
  using Error::Error;
};

// Sends one request, one attempt, no retries.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `request` and returns the answer whatever its status. Throws TransportFailure when
  // no answer came, RequestRefused for a redirect that `request.redirects` forbids, and Error when
  // a local body file cannot be read.
  virtual Response send(const Request& request) = 0;
};

}  // namespace ostrel::platform
