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
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  policy.random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
  return policy;
}

std::chrono::milliseconds retryWait(int n, double random) {
  const long long exponential = 1000LL << std::clamp(n, 0, 20);
  const long long half = std::min(5000LL, exponential) / 2;
  const double r = std::clamp(random, 0.0, 1.0);
  return std::chrono::milliseconds(half + static_cast<long long>(r * static_cast<double>(half)));
}

bool isRetryableStatus(long status) { return status >= 500 && status <= 599; }

Response HttpClient::send(const Request& request) const {
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt >= retry.maxRetries;
    std::optional<Response> answer;
    try {
      answer = transport->send(request);
    } catch (const TransportFailure& failure) {
      if (failure.delivery() == TransportFailure::Delivery::Sent &&
          request.resend == ResendAfterDelivery::Refused) {
        throw;
      }
      if (last) {
        throw TransportFailure(
            fmt::format("{} giving up after {} attempt(s)", failure.what(), attempt + 1));
      }
    }
    if (answer && (last || !isRetryableStatus(answer->status))) return *answer;
    retry.sleep(retryWait(attempt + 1, retry.random()));
  }
}

Response HttpClient::sendOnce(const Request& request) const { return transport->send(request); }

HttpClient defaultHttpClient() {
  return HttpClient{std::make_shared<CurlTransport>(), defaultRetryPolicy()};
}

}  // namespace ostrel::platform
