#pragma once
// The retry rule every request to the platform and the system service goes through.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/transport.hpp"

namespace ostrel::platform {

// How the client waits between attempts; injectable so tests run retries without sleeping.
struct RetryPolicy {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  int maxRetries = 5;
  std::function<void(std::chrono::milliseconds)> sleep;  // blocks for the given time
  std::function<double()> random;                        // uniform in [0, 1)
  // When set, all attempts and waits of one request end within this time: each attempt is
  // limited to what is left, and a wait that would use up the rest ends the request with the
  // last outcome. Unset: the rule's own limits only (120 s per attempt).
  std::optional<std::chrono::milliseconds> budget;
  Clock now;  // measures the budget; empty means the steady clock
};

// The real policy: five retries, thread sleep, a randomly seeded generator.
RetryPolicy defaultRetryPolicy();

// Wait before retry `n` (1-based): h + random * h, h = min(5 s, 1 s * 2^n) / 2.
std::chrono::milliseconds retryWait(int n, double random);

// True when an answer with this status is worth another attempt (500 to 599).
bool isRetryableStatus(long status);

// Transport plus retry rule: what routines of the platform client send requests through.
struct HttpClient {
  std::shared_ptr<Transport> transport;
  RetryPolicy retry;

  // Sends `request` under the retry rule: repeats after a transport failure or a 5xx answer,
  // at most retry.maxRetries times, within retry.budget when set; an attempt after a transport
  // failure opens a fresh connection. Returns the last answer (a 5xx included); throws
  // TransportFailure when the last attempt got no answer or the failure cannot heal (TLS
  // verification), and at once when a request whose resend is Refused failed after it was sent
  // whole; RequestRefused at once.
  Response send(const Request& request) const;
  // One attempt, no retries (the connectivity probe).
  Response sendOnce(const Request& request) const;
};

// The client the program uses: libcurl transport and the default retry policy.
HttpClient defaultHttpClient();

}  // namespace ostrel::platform
