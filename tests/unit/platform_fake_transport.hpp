#pragma once
// In-memory transport for tests: answers each request from the stubs registered for its route
// (method and URL path), records every request, and fails the test on a request that no stub is
// left for, and on a stub still unused when the transport goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api.hpp"
#include "platform/retry.hpp"
#include "platform/transport.hpp"

namespace ostrel::platform::testing {

// The path of `url` without its query or fragment: "https://h/api/x/?a=1" -> "/api/x/".
inline std::string urlPath(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (start == std::string::npos) return "/";
  return url.substr(start, url.find_first_of("?#", start) - start);
}

class FakeTransport : public Transport {
 public:
  using Handler = std::function<Response(const Request&)>;

  // The stubs of one route; requests to it take them in the order they were added.
  class Route {
   public:
    // Answers one request with `status` and `body`.
    Route& answer(long status, std::string body = "") {
      return add(Outcome{Response{status, std::move(body)}, nullptr, false});
    }
    // Answers `times` requests with the same status and body.
    Route& answerTimes(int times, long status, const std::string& body = "") {
      for (int i = 0; i < times; ++i) answer(status, body);
      return *this;
    }
    // `times` requests fail in transport before they were sent.
    Route& fail(int times = 1) {
      for (int i = 0; i < times; ++i) add(Outcome{std::nullopt, nullptr, false});
      return *this;
    }
    // `times` requests fail in transport for the reason `kind`, with `cause`.
    Route& failWith(TransportFailure::Kind kind, const std::string& cause, int times = 1) {
      for (int i = 0; i < times; ++i) {
        respond([kind, cause](const Request& request) -> Response {
          throw TransportFailure(request.method + " " + request.url, cause, kind);
        });
      }
      return *this;
    }
    // One request fails in transport after it was sent whole (its answer is lost).
    Route& loseAnswer() { return add(Outcome{std::nullopt, nullptr, true}); }
    // One request is answered by `handler` (for answers that depend on the request).
    Route& respond(Handler handler) {
      return add(Outcome{std::nullopt, std::move(handler), false});
    }

   private:
    friend class FakeTransport;
    struct Outcome {
      std::optional<Response> response;
      Handler handler;
      bool lost;
    };
    Route(FakeTransport& owner, std::string method, std::string path)
        : owner_(owner), method_(std::move(method)), path_(std::move(path)) {}
    Route& add(Outcome outcome) {
      owner_.stubs_.push_back(Stub{method_, path_, std::move(outcome), false});
      return *this;
    }
    FakeTransport& owner_;
    std::string method_;
    std::string path_;
  };

  FakeTransport() = default;
  FakeTransport(const FakeTransport&) = delete;
  FakeTransport& operator=(const FakeTransport&) = delete;
  ~FakeTransport() override {
    for (const Stub& stub : stubs_) {
      if (!stub.used) ADD_FAILURE() << "unused stub " << stub.method << " " << stub.path;
    }
  }

  // The stubs for requests with `method` whose URL path (see urlPath) is `path`.
  Route on(std::string method, std::string path) {
    return Route(*this, std::move(method), std::move(path));
  }

  Response send(const Request& request) override {
    requests.push_back(request);
    Stub* stub = nextStub(request.method, urlPath(request.url));
    if (stub == nullptr) {
      ADD_FAILURE() << "no stub left for " << request.method << " " << request.url;
      throw TransportFailure("unexpected request");
    }
    stub->used = true;
    const Route::Outcome& outcome = stub->outcome;
    if (outcome.handler) return outcome.handler(request);
    if (outcome.lost) {
      throw TransportFailure(request.method + " " + request.url, "connection reset",
                             TransportFailure::Kind::Network, TransportFailure::Delivery::Sent);
    }
    if (!outcome.response) {
      throw TransportFailure(request.method + " " + request.url, "refused",
                             TransportFailure::Kind::Network);
    }
    return *outcome.response;
  }

  // Whether every stub has answered its request.
  bool exhausted() const {
    for (const Stub& stub : stubs_) {
      if (!stub.used) return false;
    }
    return true;
  }

  // The requests sent to the route `method` `path`, in the order they were sent.
  std::vector<Request> sent(const std::string& method, const std::string& path) const {
    std::vector<Request> matching;
    for (const Request& request : requests) {
      if (request.method == method && urlPath(request.url) == path) matching.push_back(request);
    }
    return matching;
  }

  // The one request sent to the route `method` `path`; fails the test unless there was exactly one.
  Request only(const std::string& method, const std::string& path) const {
    std::vector<Request> matching = sent(method, path);
    if (matching.size() != 1) {
      ADD_FAILURE() << matching.size() << " requests to " << method << " " << path;
      return Request{method, "", {}, {}, {}};
    }
    return matching.front();
  }

  // Every request, in the order sent.
  std::vector<Request> requests;

 private:
  struct Stub {
    std::string method;
    std::string path;
    Route::Outcome outcome;
    bool used;
  };
  Stub* nextStub(const std::string& method, const std::string& path) {
    for (Stub& stub : stubs_) {
      if (!stub.used && stub.method == method && stub.path == path) return &stub;
    }
    return nullptr;
  }
  std::vector<Stub> stubs_;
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
