#pragma once
// The retry rule every request to the platform and the system service goes through.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/transport.hpp"

namespace ostrel::platform {

// How the client waits between attempts; injectable so tests run retries without sleeping.
struct RetryPolicy {
  int maxRetries = 5;
  std::function<void(std::chrono::milliseconds)> sleep;  // blocks for the given time
  std::function<double()> random;                        // uniform in [0, 1)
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
  // at most retry.maxRetries times. Returns the last answer (a 5xx included); throws
  // TransportFailure when the last attempt got no answer, and at once when a request whose
  // resend is Refused failed after it was sent whole.
  Response send(const Request& request) const;
  // One attempt, no retries (the connectivity probe).
  Response sendOnce(const Request& request) const;
};

// The client the program uses: libcurl transport and the default retry policy.
HttpClient defaultHttpClient();

}  // namespace ostrel::platform
