#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/curl_transport.hpp"
#include "platform/retry.hpp"
#include "platform_loopback_server.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;
using ostrel::testing::ScopedEnv;
using testing::httpAnswer;
using testing::LoopbackServer;
using testing::ReceivedRequest;

class CurlLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::filesystem::temp_directory_path() /
           ("loopback-upload-" + std::to_string(::getpid()) + ".bin");
  }
  void TearDown() override { std::filesystem::remove(file); }

  // Requests go straight to the loopback server, whatever proxies the caller's shell sets.
  ScopedEnv httpProxy{"http_proxy", nullptr};
  ScopedEnv httpProxyUpper{"HTTP_PROXY", nullptr};
  ScopedEnv allProxy{"all_proxy", nullptr};
  ScopedEnv allProxyUpper{"ALL_PROXY", nullptr};

  void writeFile(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

  std::filesystem::path file;
};

TEST_F(CurlLoopback, SendsHeadersBodyAndUserAgent) {
  LoopbackServer server([](const ReceivedRequest&) { return httpAnswer(201, "created"); });
  CurlTransport transport;
  const Response response = transport.send(Request{
      "POST", server.url("/api/x/"), {{"Content-Type", "application/json"}}, "{\"a\":1}", {}});
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "created");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].head.rfind("POST /api/x/ HTTP/1.1\r\n", 0), 0u) << received[0].head;
  EXPECT_NE(received[0].head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(received[0].head.find("User-Agent: " + userAgent()), std::string::npos);
  EXPECT_EQ(received[0].head.find("Expect:"), std::string::npos);
  EXPECT_EQ(received[0].body, "{\"a\":1}");
}

TEST_F(CurlLoopback, RedirectLoopEndsAfterTenRedirects) {
  LoopbackServer server(
      [](const ReceivedRequest&) { return httpAnswer(302, "", "Location: /loop\r\n"); });
  CurlTransport transport;
  EXPECT_THROW(transport.send(Request{"GET", server.url("/loop"), {}, {}, {}}), TransportFailure);
  EXPECT_EQ(server.received().size(), 11u);
}

TEST_F(CurlLoopback, CredentialsStayWithTheOriginAndUploadsMayMove) {
  LoopbackServer target([](const ReceivedRequest&) { return httpAnswer(200, "moved"); });
  // "localhost" is another host than "127.0.0.1", though the same machine.
  const std::string elsewhere = "http://localhost:" + target.url("/moved").substr(17);
  LoopbackServer origin([&elsewhere](const ReceivedRequest&) {
    return httpAnswer(307, "", "Location: " + elsewhere + "\r\n");
  });

  Request credentialed{"GET", origin.url("/api/verify/"), {{"X-Token", "secret"}}, {}, {}};
  try {
    CurlTransport().send(credentialed);
    FAIL() << "redirect followed";
  } catch (const RequestRefused& refused) {
    EXPECT_NE(std::string(refused.what()).find("'" + elsewhere + "'"), std::string::npos)
        << refused.what();
  }
  EXPECT_TRUE(target.received().empty());

  writeFile("archive bytes");
  Request upload{"PUT", origin.url("/upload"), {}, {}, file.string()};
  upload.redirects = RedirectRule::AnyHostNoDowngrade;
  EXPECT_EQ(CurlTransport().send(upload).body, "moved");
  const auto received = target.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].head.rfind("PUT /moved HTTP/1.1\r\n", 0), 0u) << received[0].head;
  EXPECT_EQ(received[0].body, "archive bytes");
}

TEST_F(CurlLoopback, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  int answered = 0;
  LoopbackServer server([&answered](const ReceivedRequest&) {
    return ++answered == 1 ? httpAnswer(303, "", "Location: /result\r\n") : httpAnswer(200, "ok");
  });
  const Response response =
      CurlTransport().send(Request{"POST", server.url("/form"), {}, "{\"a\":1}", {}});
  EXPECT_EQ(response.body, "ok");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].head.rfind("GET /result HTTP/1.1\r\n", 0), 0u) << received[1].head;
  EXPECT_EQ(received[1].body, "");
}

// The failure of a request that is expected to fail; fails the test when it succeeds.
TransportFailure failureOf(const Request& request) {
  try {
    CurlTransport().send(request);
  } catch (const TransportFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure for " << request.url;
  return TransportFailure("none");
}

// Each request keeps what it can need; beyond it, the answer is refused as too large.
TEST_F(CurlLoopback, OversizedAndTruncatedAnswersAreTransportFailures) {
  const std::string body(kAnswerLimit + 1, 'x');
  LoopbackServer big([&body](const ReceivedRequest&) { return httpAnswer(200, body); });
  const TransportFailure defaultLimit = failureOf(Request{"GET", big.url("/"), {}, {}, {}});
  EXPECT_EQ(defaultLimit.kind(), TransportFailure::Kind::TooLarge);
  EXPECT_EQ(defaultLimit.cause(), "answer too large: more than 4 MiB");
  Request larger{"GET", big.url("/"), {}, {}, {}};
  larger.maxAnswerBytes = body.size();
  EXPECT_EQ(CurlTransport().send(larger).body.size(), body.size());

  // The same without a length announced up front.
  LoopbackServer unannounced([](const ReceivedRequest&) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(4096, 'x');
  });
  Request small{"GET", unannounced.url("/"), {}, {}, {}};
  small.maxAnswerBytes = 1024;
  const TransportFailure unannouncedFailure = failureOf(small);
  EXPECT_EQ(unannouncedFailure.kind(), TransportFailure::Kind::TooLarge);
  EXPECT_EQ(unannouncedFailure.cause(), "answer too large: more than 1024 bytes");

  LoopbackServer truncated([](const ReceivedRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
  });
  EXPECT_EQ(failureOf(Request{"GET", truncated.url("/"), {}, {}, {}}).kind(),
            TransportFailure::Kind::Network);
}

// An attempt with a stall limit has no time limit of its own: it runs while it moves, and fails
// once it moves too little for the window (here one second, where uploads have a minute).
TEST_F(CurlLoopback, AStallLimitEndsAStalledTransferNotAMovingOne) {
  const StallLimit stall{1024, std::chrono::seconds(1), std::chrono::seconds(30)};
  // About 40 KiB/s for two seconds: twice the window, far above the limit.
  LoopbackServer moving(
      [](const ReceivedRequest&) { return httpAnswer(200, std::string(80000, 'm')); },
      testing::AnswerPace{4000, std::chrono::milliseconds(100)});
  writeFile("archive");
  Request slow{"PUT", moving.url("/upload"), {}, {}, file.string()};
  slow.stallLimit = stall;
  EXPECT_EQ(CurlTransport().send(slow).body.size(), 80000u);

  // Reads 64 KiB of a body the connection can take whole, then nothing until the test is over:
  // the rest waits unacknowledged in the client's send queue, still on its way.
  std::promise<void> over;
  std::shared_future<void> overSeen = over.get_future().share();
  LoopbackServer stuck(
      [overSeen](const ReceivedRequest&) {
        overSeen.wait_for(std::chrono::seconds(60));
        return httpAnswer(200, "too late");
      },
      {}, testing::BodyPace{0, std::chrono::milliseconds(0), 64 << 10});
  writeFile(std::string(1 << 20, 'a'));
  Request stalled{"PUT", stuck.url("/upload"), {}, {}, file.string()};
  stalled.stallLimit = stall;
  const TransportFailure failure = failureOf(stalled);
  over.set_value();
  EXPECT_EQ(failure.kind(), TransportFailure::Kind::Stalled);
  EXPECT_EQ(failure.cause(), "the transfer stalled: less than 1024 bytes per second for 1 seconds");
  EXPECT_EQ(failure.delivery(), TransportFailure::Delivery::NotSent);
  EXPECT_TRUE(failure.retryable());
}

// Once the body is out whole, nothing moves until the answer comes: that wait is no stall, but
// it has a limit of its own, and a request that outlasts it may have been acted on.
TEST_F(CurlLoopback, TheWaitForTheAnswerIsNoStallButHasItsOwnLimit) {
  writeFile(std::string(100000, 'a'));
  // Well beyond the window, and beyond the five seconds over which libcurl averages its speed.
  LoopbackServer thoughtful([](const ReceivedRequest& request) {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    return httpAnswer(200, std::to_string(request.body.size()));
  });
  Request late{"PUT", thoughtful.url("/upload"), {}, {}, file.string()};
  late.stallLimit = StallLimit{1024, std::chrono::seconds(1), std::chrono::seconds(30)};
  std::vector<UploadProgress> reports;
  late.onUploadProgress = [&reports](const UploadProgress& at) { reports.push_back(at); };
  EXPECT_EQ(CurlTransport().send(late).body, "100000");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().sent, 100000);
  EXPECT_TRUE(reports.back().finished);

  std::promise<void> over;
  std::shared_future<void> overSeen = over.get_future().share();
  LoopbackServer silent([overSeen](const ReceivedRequest&) {
    overSeen.wait_for(std::chrono::seconds(60));
    return httpAnswer(200, "too late");
  });
  Request unanswered{"PUT", silent.url("/upload"), {}, {}, file.string()};
  unanswered.stallLimit = StallLimit{1024, std::chrono::seconds(1), std::chrono::seconds(2)};
  const TransportFailure failure = failureOf(unanswered);
  over.set_value();
  EXPECT_EQ(failure.kind(), TransportFailure::Kind::Network);
  EXPECT_EQ(failure.cause(), "no answer within 2 seconds after the whole body was sent");
  EXPECT_EQ(failure.delivery(), TransportFailure::Delivery::Sent);
}

// A line break in a header value would end the header and start one of the value's choosing.
TEST_F(CurlLoopback, HeadersHoldingControlCharactersAreNeverSent) {
  LoopbackServer server([](const ReceivedRequest&) { return httpAnswer(204, ""); });
  for (const std::string& value :
       {std::string("dev\r\nX-Injected: 1"), std::string("dev\n"), std::string("a\0b", 3)}) {
    Request request{"GET", server.url("/api/verify/"), {{"X-OSTREL-DEV", value}}, {}, {}};
    EXPECT_EQ(errorOf([&] { CurlTransport().send(request); }),
              "refused to send the header 'X-OSTREL-DEV': it holds a control character");
    EXPECT_THROW(CurlTransport().send(request), RequestRefused);
  }
  EXPECT_TRUE(server.received().empty());
  // A tab is allowed in a header value.
  Request tab{"GET", server.url("/"), {{"X-Note", "a\tb"}}, {}, {}};
  EXPECT_EQ(CurlTransport().send(tab).status, 204);
}

// Whether the server may have acted on a failed request decides whether it may be sent again.
TEST_F(CurlLoopback, FailuresTellWhetherTheRequestWentOutWhole) {
  auto deliveryOf = [](const Request& request) {
    try {
      CurlTransport().send(request);
    } catch (const TransportFailure& failure) {
      return failure.delivery();
    }
    ADD_FAILURE() << "no failure for " << request.url;
    return TransportFailure::Delivery::NotSent;
  };
  const std::string body(100000, 'b');
  {
    // Read whole, then no answer at all.
    LoopbackServer silent([](const ReceivedRequest&) { return std::string(); });
    EXPECT_EQ(deliveryOf(Request{"POST", silent.url("/p"), {}, body, {}}),
              TransportFailure::Delivery::Sent);
    // An answer had begun.
    LoopbackServer truncated([](const ReceivedRequest&) {
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nx");
    });
    EXPECT_EQ(deliveryOf(Request{"POST", truncated.url("/p"), {}, body, {}}),
              TransportFailure::Delivery::Sent);
  }
  // Nobody listens any more on the port the server had: nothing went out.
  std::string closedURL;
  {
    LoopbackServer gone([](const ReceivedRequest&) { return std::string(); });
    closedURL = gone.url("/p");
  }
  EXPECT_EQ(deliveryOf(Request{"POST", closedURL, {}, body, {}}),
            TransportFailure::Delivery::NotSent);
}

TEST_F(CurlLoopback, UploadIsStreamedFromTheFileAndReadAgainForEveryAttempt) {
  const std::string first(3 << 20, 'a');
  const std::string second = "changed between attempts";
  writeFile(first);
  int answered = 0;
  LoopbackServer server(
      [&answered](const ReceivedRequest&) { return httpAnswer(++answered == 1 ? 503 : 200, ""); });
  RetryPolicy policy;
  policy.random = [] { return 0.0; };
  policy.sleep = [this, &second](std::chrono::milliseconds) { writeFile(second); };
  HttpClient client{std::make_shared<CurlTransport>(), policy};
  const Response response = client.send(Request{"PUT",
                                                server.url("/upload?sig=1"),
                                                {{"Content-Type", "application/gzip"}},
                                                {},
                                                file.string()});
  EXPECT_EQ(response.status, 200);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].head.rfind("PUT /upload?sig=1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(received[0].body.size(), first.size());
  EXPECT_EQ(received[0].body, first);
  EXPECT_EQ(received[1].body, second);
}

}  // namespace
}  // namespace ostrel::platform
