/*
 * Sends requests through a transport, retrying transport failures and 5xx answers with jittered
 * exponential waits. HttpClient::send repeats attempts until an answer is final, maxRetries is
 * reached, a failure is not retryable, or the optional time budget cannot cover the next wait.
 * defaultRetryPolicy supplies the real sleep, random source and clock; sendOnce makes a single
 * attempt.
 */
#include "platform/retry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>
#include <thread>

#include "platform/curl_transport.hpp"

namespace ostrel::platform {

RetryPolicy defaultRetryPolicy() {
  RetryPolicy policy;
  policy.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  // Held by shared pointer so every copy of the policy draws from one engine.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  policy.random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
  policy.now = [] { return std::chrono::steady_clock::now(); };
  return policy;
}

// The shift count is clamped to 20 to stay in range. n=1 gives 2000, half 1000, so 1000 to 2000
// ms; n=3 gives 8000, capped at 5000, half 2500, so 2500 to 5000 ms.
std::chrono::milliseconds retryWait(int n, double random) {
  const long long exponential = 1000LL << std::clamp(n, 0, 20);
  const long long half = std::min(5000LL, exponential) / 2;
  const double r = std::clamp(random, 0.0, 1.0);
  return std::chrono::milliseconds(half + static_cast<long long>(r * static_cast<double>(half)));
}

bool isRetryableStatus(long status) { return status >= 500 && status <= 599; }

Response HttpClient::send(const Request& request) const {
  const RetryPolicy::Clock clock =
      retry.now ? retry.now : [] { return std::chrono::steady_clock::now(); };
  const auto start = clock();
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(*retry.budget - (clock() - start));
  };
  Request attempt = request;
  for (int n = 0;; ++n) {
    const bool last = n >= retry.maxRetries;
    // Each attempt gets the smaller of the budget left and the request's own limit, or
    // kAttemptTimeLimit when it has none.
    if (retry.budget)
      attempt.timeLimit = std::min(left(), request.timeLimit.value_or(kAttemptTimeLimit));
    std::optional<Response> answer;
    std::optional<TransportFailure> failure;
    try {
      answer = transport->send(attempt);
    } catch (const TransportFailure& caught) {
      // A request already delivered whose resending is refused is rethrown at once, without the
      // attempt-count note.
      if (caught.delivery() == TransportFailure::Delivery::Sent &&
          request.resend == ResendAfterDelivery::Refused) {
        throw;
      }
      failure = caught;
    }
    auto giveUp = [&]() -> Response {
      // Giving up after a 5xx returns that answer as is; only a transport failure throws.
      if (answer) return *answer;
      throw failure->noted(fmt::format("giving up after {} attempt(s)", n + 1));
    };
    if (answer && !isRetryableStatus(answer->status)) return *answer;
    if (last || (failure && !failure->retryable())) return giveUp();
    const std::chrono::milliseconds wait = retryWait(n + 1, retry.random());
    // A wait reaching the end of the budget ends the loop instead of sleeping.
    if (retry.budget && wait >= left()) return giveUp();
    // A connection that failed may be broken in ways the server cannot see: start afresh.
    attempt.connection = failure ? Connection::Fresh : Connection::Reuse;
    retry.sleep(wait);
  }
}

Response HttpClient::sendOnce(const Request& request) const { return transport->send(request); }

HttpClient defaultHttpClient() {
  return HttpClient{std::make_shared<CurlTransport>(), defaultRetryPolicy()};
}

}  // namespace ostrel::platform
