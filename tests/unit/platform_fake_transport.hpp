#pragma once
// In-memory transport for tests: answers from a script, records every request, and fails the
// test on a request the script did not expect.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/api.hpp"
#include "platform/retry.hpp"
#include "platform/transport.hpp"

namespace ostrel::platform::testing {

class FakeTransport : public Transport {
 public:
  // Answers the next request with `status` and `body`.
  FakeTransport& answer(long status, std::string body = "") {
    script_.push_back(Step{Response{status, std::move(body)}, nullptr});
    return *this;
  }
  // Answers the next `times` requests with the same status and body.
  FakeTransport& answerTimes(int times, long status, const std::string& body = "") {
    for (int i = 0; i < times; ++i) answer(status, body);
    return *this;
  }
  // The next request fails in transport.
  FakeTransport& fail(int times = 1) {
    for (int i = 0; i < times; ++i) script_.push_back(Step{std::nullopt, nullptr});
    return *this;
  }
  // The next `times` requests fail in transport for the reason `kind`, with `cause`.
  FakeTransport& failWith(TransportFailure::Kind kind, const std::string& cause, int times = 1) {
    for (int i = 0; i < times; ++i) {
      respond([kind, cause](const Request& request) -> Response {
        throw TransportFailure(request.method + " " + request.url, cause, kind);
      });
    }
    return *this;
  }
  // The next request fails in transport after it was sent whole (its answer is lost).
  FakeTransport& loseAnswer() {
    script_.push_back(Step{std::nullopt, nullptr, true});
    return *this;
  }
  // The next request is answered by `handler` (for answers that depend on the request).
  FakeTransport& respond(std::function<Response(const Request&)> handler) {
    script_.push_back(Step{std::nullopt, std::move(handler)});
    return *this;
  }

  Response send(const Request& request) override {
    requests.push_back(request);
    if (script_.empty()) {
      ADD_FAILURE() << "unexpected request " << request.method << " " << request.url;
      throw TransportFailure("unexpected request");
    }
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.handler) return step.handler(request);
    if (step.lost) {
      throw TransportFailure(request.method + " " + request.url, "connection reset",
                             TransportFailure::Kind::Network, TransportFailure::Delivery::Sent);
    }
    if (!step.response) {
      throw TransportFailure(request.method + " " + request.url, "refused",
                             TransportFailure::Kind::Network);
    }
    return *step.response;
  }

  bool exhausted() const { return script_.empty(); }
  std::vector<Request> requests;

 private:
  struct Step {
    std::optional<Response> response;
    std::function<Response(const Request&)> handler;
    bool lost = false;
  };
  std::deque<Step> script_;
};

// An HttpClient over a fake transport whose waits are recorded instead of slept.
struct FakeClient {
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  double random = 0.5;

  HttpClient client() const {
    RetryPolicy policy;
    auto recorded = waits;
    policy.sleep = [recorded](std::chrono::milliseconds wait) { recorded->push_back(wait); };
    const double r = random;
    policy.random = [r] { return r; };
    return HttpClient{transport, policy};
  }
  API api(const std::string& environment = "dev.example.test") const {
    return makeAPI(environment, "dev@example.test", "secret-token", client());
  }
};

// The value of header `name` (exact case) in `request`, or nullopt.
inline std::optional<std::string> header(const Request& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace ostrel::platform::testing
