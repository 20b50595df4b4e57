/*
 * Pins down the retry rule of `HttpClient::send`. It covers the wait formula, which answers and
 * failure kinds are retried, the cap of six attempts, when a fresh connection is opened, requests
 * that refuse to be resent, and an overall time budget. The fake client records each wait instead
 * of sleeping, and its `random` field fixes the random share of a wait. `BudgetClient`
 * additionally drives a shared fake clock, so budget exhaustion can be traced in exact
 * milliseconds.
 */
#include <gtest/gtest.h>

#include "platform/retry.hpp"
#include "platform_fake_transport.hpp"

namespace ostrel::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClient;

TEST(RetryWait, GrowsToHalfOfFiveSecondsPlusRandomShare) {
  struct Case {
    int retry;
    double random;
    long long expectedMs;
  };
  // The base wait is 1000 ms for the first retry and 2000 ms for the second, capped at 2500 ms
  // from the third on, and the random share adds that fraction of the base. For example: retry 4
  // with 0.5 gives 2500 + 1250 = 3750, and retry 5 with 0.999 gives 2500 + 2497.5, truncated to
  // 4997.
  const Case cases[] = {
      {1, 0.0, 1000}, {1, 0.999, 1999}, {2, 0.0, 2000},   {2, 0.5, 3000},
      {3, 0.0, 2500}, {4, 0.5, 3750},   {5, 0.999, 4997}, {30, 0.0, 2500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retryWait(c.retry, c.random), milliseconds(c.expectedMs))
        << "retry " << c.retry << " random " << c.random;
  }
}

TEST(RetryRule, ServerErrorsAreRetriedUntilSuccessWithGrowingWaits) {
  FakeClient fake;
  fake.random = 0.0;
  // Five 503 answers cost five waits of 1000, 2000, 2500, 2500 and 2500 ms (random 0) before the
  // 200 is returned.
  fake.transport->on("GET", "/x").answerTimes(5, 503).answer(200, "ok");
  const Response response = fake.client().send(Request{"GET", "https://h/x", {}, {}, {}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  EXPECT_EQ(*fake.waits,
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(2500),
                                       milliseconds(2500), milliseconds(2500)}));
}

TEST(RetryRule, LastServerErrorIsHandedOnAfterSixAttempts) {
  FakeClient fake;
  // After six attempts the last 500 is returned as a response, not thrown. There are five waits,
  // one between each pair of attempts.
  fake.transport->on("GET", "/x").answerTimes(6, 500, "down");
  const Response response = fake.client().send(Request{"GET", "https://h/x", {}, {}, {}});
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(fake.transport->requests.size(), 6u);
  EXPECT_EQ(fake.waits->size(), 5u);
}

TEST(RetryRule, OtherStatusesEndTheRequestAtOnce) {
  // Only 5xx answers are retried in these tests. 499 and 600 lie outside that range and end the
  // request at once, with no wait.
  for (long status : {200L, 204L, 301L, 400L, 403L, 404L, 499L, 600L}) {
    FakeClient fake;
    fake.transport->on("GET", "/x").answer(status);
    EXPECT_EQ(fake.client().send(Request{"GET", "https://h/x", {}, {}, {}}).status, status);
    EXPECT_EQ(fake.transport->requests.size(), 1u) << status;
    EXPECT_TRUE(fake.waits->empty()) << status;
  }
}

TEST(RetryRule, TransportFailuresAreRetriedAndTheLastOneIsReported) {
  FakeClient fake;
  // Two failures and then a 200 cost two waits.
  fake.transport->on("GET", "/x").fail(2).answer(200);
  EXPECT_EQ(fake.client().send(Request{"GET", "https://h/x", {}, {}, {}}).status, 200);
  EXPECT_EQ(fake.waits->size(), 2u);

  FakeClient failing;
  // When the sixth and last attempt fails in transport, the failure is thrown even though an
  // earlier attempt got a 502 answer.
  failing.transport->on("GET", "/x").answer(502).fail(5);
  EXPECT_THROW(failing.client().send(Request{"GET", "https://h/x", {}, {}, {}}), TransportFailure);
  EXPECT_EQ(failing.transport->requests.size(), 6u);
}

// A request marked not to be resent is repeated only while it never got through whole.
TEST(RetryRule, RequestsRefusingResendAreNotRepeatedOnceSentWhole) {
  // The sixth field marks the request as not to be resent. The first two attempts fail before
  // delivery and are retried; the third goes out whole and loses its answer, so `send` throws with
  // delivery `Sent` after three requests.
  Request once{"POST", "https://h/x", {}, "{}", {}, ResendAfterDelivery::Refused};
  FakeClient fake;
  fake.transport->on("POST", "/x").fail(2).loseAnswer();
  try {
    fake.client().send(once);
    ADD_FAILURE() << "no failure";
  } catch (const TransportFailure& failure) {
    EXPECT_EQ(failure.delivery(), TransportFailure::Delivery::Sent);
    EXPECT_EQ(std::string(failure.what()), "POST https://h/x: connection reset");
  }
  EXPECT_EQ(fake.transport->requests.size(), 3u);
  EXPECT_TRUE(fake.transport->exhausted());

  // Other requests keep the full rule, lost answers included.
  FakeClient other;
  // Without that mark, a request whose answer was lost is sent again and gets its 200.
  other.transport->on("POST", "/x").loseAnswer().answer(200);
  EXPECT_EQ(other.client().send(Request{"POST", "https://h/x", {}, "{}", {}}).status, 200);
}

TEST(RetryRule, EveryAttemptSendsTheSameBody) {
  FakeClient fake;
  // A 503, a transport failure and a 200 make three attempts, and each carries the same method and
  // body.
  fake.transport->on("POST", "/x").answer(503).fail().answer(200);
  fake.client().send(Request{"POST", "https://h/x", {{"A", "b"}}, "{\"k\":1}", {}});
  ASSERT_EQ(fake.transport->requests.size(), 3u);
  for (const auto& request : fake.transport->requests) {
    EXPECT_EQ(request.body, "{\"k\":1}");
    EXPECT_EQ(request.method, "POST");
  }
}

TEST(RetryRule, TlsVerificationFailureIsNotRetried) {
  FakeClient fake;
  // A TLS verification failure ends the request at the first attempt. Its message gains "giving up
  // after 1 attempt(s)", and `cause()` keeps the bare reason.
  fake.transport->on("GET", "/x").respond([](const Request&) -> Response {
    throw TransportFailure("GET https://h/x", "TLS: unable to get local issuer certificate",
                           TransportFailure::Kind::TlsVerification);
  });
  try {
    fake.client().send(Request{"GET", "https://h/x", {}, {}, {}});
    FAIL() << "no failure";
  } catch (const TransportFailure& failure) {
    EXPECT_EQ(failure.kind(), TransportFailure::Kind::TlsVerification);
    EXPECT_EQ(failure.cause(), "TLS: unable to get local issuer certificate");
    EXPECT_EQ(std::string(failure.what()),
              "GET https://h/x: TLS: unable to get local issuer certificate giving up after 1 "
              "attempt(s)");
  }
  EXPECT_TRUE(fake.waits->empty());
}

// A larger answer would not come smaller, and a name lookup has had the resolver's own attempts
// and waits (a DNS server that never answers cost six times those); a stalled transfer may move
// on a new connection.
TEST(RetryRule, AnAnswerTooLargeAndAFailedNameLookupAreNotRetriedAStallIs) {
  for (const auto kind : {TransportFailure::Kind::TooLarge, TransportFailure::Kind::NameLookup}) {
    FakeClient once;
    once.transport->on("GET", "/x").failWith(kind, "no use");
    EXPECT_THROW(once.client().send(Request{"GET", "https://h/x", {}, {}, {}}), TransportFailure);
    EXPECT_EQ(once.transport->requests.size(), 1u);
    EXPECT_TRUE(once.waits->empty());
  }

  FakeClient stalled;
  // Five stalls followed by a 200 use six requests, the full attempt count.
  stalled.transport->on("PUT", "/x")
      .failWith(TransportFailure::Kind::Stalled, "stalled", 5)
      .answer(200);
  EXPECT_EQ(stalled.client().send(Request{"PUT", "https://h/x", {}, {}, "/tmp/a"}).status, 200);
  EXPECT_EQ(stalled.transport->requests.size(), 6u);
}

TEST(RetryRule, OnlyAnAttemptAfterATransportFailureOpensAFreshConnection) {
  FakeClient fake;
  // A fresh connection is asked for only on the attempt after the transport failure. The attempts
  // after the 503 and the 502 reuse theirs.
  fake.transport->on("GET", "/x").answer(503).fail().answer(502).answer(200);
  fake.client().send(Request{"GET", "https://h/x", {}, {}, {}});
  std::vector<Connection> connections;
  for (const auto& request : fake.transport->requests) connections.push_back(request.connection);
  EXPECT_EQ(connections, (std::vector<Connection>{Connection::Reuse, Connection::Reuse,
                                                  Connection::Fresh, Connection::Reuse}));
}

// A client whose clock moves only when it waits or when a scripted attempt takes time.
struct BudgetClient {
  FakeClient fake;
  // Shared so that the sleep and clock lambdas of every client copy move one timeline. It starts
  // at the clock's epoch.
  std::shared_ptr<std::chrono::steady_clock::time_point> clock =
      std::make_shared<std::chrono::steady_clock::time_point>();

  // Replaces sleeping with advancing the shared clock by the wait, recording the wait as well, and
  // reads `now` from that clock. The budget then bounds the total time.
  HttpClient client(milliseconds budget) const {
    HttpClient http = fake.client();
    auto now = clock;
    auto recorded = fake.waits;
    http.retry.sleep = [now, recorded](milliseconds wait) {
      recorded->push_back(wait);
      *now += wait;
    };
    http.retry.now = [now] { return *now; };
    http.retry.budget = budget;
    return http;
  }
  // The next attempt stalls until its time limit runs out.
  void stall() {
    auto now = clock;
    // The stalled attempt advances the clock by its full time limit, or by `kAttemptTimeLimit`
    // when none was set, and then throws a transport failure.
    fake.transport->on("GET", "/x").respond([now](const Request& request) -> Response {
      *now += request.timeLimit.value_or(kAttemptTimeLimit);
      throw TransportFailure("timed out");
    });
  }
};

TEST(RetryBudget, AStalledServiceCostsTheBudgetOnly) {
  BudgetClient stalled;
  stalled.stall();
  // With a 5000 ms budget the single attempt is given a 5000 ms limit. Stalling uses all of it, so
  // nothing is left for a wait or a second attempt.
  EXPECT_THROW(stalled.client(milliseconds(5000)).send(Request{"GET", "https://h/x", {}, {}, {}}),
               TransportFailure);
  ASSERT_EQ(stalled.fake.transport->requests.size(), 1u);
  EXPECT_EQ(stalled.fake.transport->only("GET", "/x").timeLimit, milliseconds(5000));
  EXPECT_TRUE(stalled.fake.waits->empty());
}

TEST(RetryBudget, RetriesWhileTimeIsLeftThenHandsOnTheLastAnswer) {
  BudgetClient storm;
  storm.fake.random = 0.0;  // waits 1 s, 2 s, 2.5 s
  // Three answers are all the budget leaves time for: a fourth request would find no stub.
  storm.fake.transport->on("GET", "/x").answerTimes(3, 503);
  EXPECT_EQ(storm.client(milliseconds(5000)).send(Request{"GET", "https://h/x", {}, {}, {}}).status,
            503);
  // 1 s + 2 s waited; the 2.5 s wait would use up the remaining 2 s.
  EXPECT_EQ(storm.fake.transport->requests.size(), 3u);
  // The last attempt may take only what is left of the budget.
  EXPECT_EQ(storm.fake.transport->requests.back().timeLimit, milliseconds(2000));

  BudgetClient once;
  // A 503 followed by a 200 within the budget returns the successful body.
  once.fake.transport->on("GET", "/x").answer(503).answer(200, "ok");
  EXPECT_EQ(once.client(milliseconds(5000)).send(Request{"GET", "https://h/x", {}, {}, {}}).body,
            "ok");
}

}  // namespace
}  // namespace ostrel::platform
