#include <gtest/gtest.h>

#include "build_config.hpp"
#include "error.hpp"
#include "platform/api.hpp"
#include "platform/status.hpp"
#include "platform_fake_transport.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;

using testing::FakeClient;
using testing::header;

// The routes of the connectivity probe and of the credentials check.
testing::FakeTransport::Route probeRoute(testing::FakeTransport& transport) {
  return transport.on("GET", testing::urlPath(build::probeURL));
}
testing::FakeTransport::Route verifyRoute(testing::FakeTransport& transport) {
  return transport.on("GET", "/api/verify/");
}

TEST(Api, MakeApiDerivesTheBaseUrl) {
  const API api = makeAPI("dev.example.test", "u", "t", HttpClient{});
  EXPECT_EQ(api.baseURL, "https://dev.example.test/");
}

TEST(Api, GetSendsAuthenticatedJsonRequestWithSortedQuery) {
  FakeClient fake;
  fake.transport->on("GET", "/api/apps/").answer(200, "[]");
  const auto response = fake.api().get({{"offset", "0"}, {"limit", "100"}}, "api/apps/");
  EXPECT_EQ(response.body, "[]");
  const Request sent = fake.transport->only("GET", "/api/apps/");
  EXPECT_EQ(sent.url, "https://dev.example.test/api/apps/?limit=100&offset=0");
  EXPECT_EQ(header(sent, "Content-Type"), "application/json");
  // base64("dev@example.test:secret-token")
  EXPECT_EQ(header(sent, "Authorization"), "Basic ZGV2QGV4YW1wbGUudGVzdDpzZWNyZXQtdG9rZW4=");
}

TEST(Api, BasicAuthorizationPadsEveryLength) {
  EXPECT_EQ(basicAuthorization("a", ""), "Basic YTo=");
  EXPECT_EQ(basicAuthorization("ab", ""), "Basic YWI6");
  EXPECT_EQ(basicAuthorization("abc", "d"), "Basic YWJjOmQ=");
}

TEST(Api, PostSendsCompactJsonWithUtf8ContentType) {
  FakeClient fake;
  fake.transport->on("POST", "/api/apps/5/publish/").answer(200, "{}");
  json::OrderedJson body = json::OrderedJson::object();
  body["tag"] = "v1";
  body["python_version"] = "3.11";
  fake.api().post("api/apps/5/publish/", body);
  const Request sent = fake.transport->only("POST", "/api/apps/5/publish/");
  EXPECT_EQ(sent.url, "https://dev.example.test/api/apps/5/publish/");
  EXPECT_EQ(sent.body, R"({"tag":"v1","python_version":"3.11"})");
  EXPECT_EQ(header(sent, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(header(sent, "Authorization"));
}

TEST(Api, StatusAndTransportOutcomesOfGetAndPost) {
  using Route = testing::FakeTransport::Route;
  struct Case {
    std::function<void(Route&&)> script;
    const char* expected;
    size_t attempts;
  };
  const Case cases[] = {
      {[](Route&& r) { r.answerTimes(5, 503).answer(200); }, "", 6},
      {[](Route&& r) { r.answerTimes(6, 503); }, "request returned 503", 6},
      {[](Route&& r) { r.answer(404); }, "request returned 404", 1},
      {[](Route&& r) { r.answer(400, R"([{"field":"tag","detail":"is required"}])"); },
       "[tag] is required", 1},
      {[](Route&& r) { r.fail(6); }, "unable to execute request on 'api/apps/'", 6},
      // A larger answer would not come smaller: not retried, and said.
      {[](Route&& r) {
         r.failWith(TransportFailure::Kind::TooLarge, "answer too large: more than 4 MiB");
       },
       "unable to execute request on 'api/apps/' (answer too large: more than 4 MiB)", 1},
      // The resolver has already tried as it is told to: not retried either, and said.
      {[](Route&& r) {
         r.failWith(TransportFailure::Kind::NameLookup, "could not resolve dev.example.test");
       },
       "unable to execute request on 'api/apps/' (could not resolve dev.example.test)", 1},
  };
  for (const auto& c : cases) {
    for (bool usePost : {false, true}) {
      FakeClient fake;
      c.script(fake.transport->on(usePost ? "POST" : "GET", "/api/apps/"));
      const API api = fake.api();
      const std::string error = errorOf([&] {
        if (usePost) {
          api.post("api/apps/", json::OrderedJson::object());
        } else {
          api.get({}, "api/apps/");
        }
      });
      EXPECT_EQ(error, c.expected) << (usePost ? "post" : "get");
      EXPECT_EQ(fake.transport->requests.size(), c.attempts) << c.expected;
      // JSON answers are small: each request keeps a few MiB at most.
      EXPECT_EQ(fake.transport->requests.front().maxAnswerBytes, kAnswerLimit);
    }
  }
}

TEST(Api, UploadFileStreamsTheFileWithoutAuthentication) {
  FakeClient fake;
  fake.transport->on("PUT", "/put").answer(503).answer(200);
  fake.api().uploadFile("/tmp/archive.tar.gz", "https://storage.test/put?sig=abc");
  ASSERT_EQ(fake.transport->requests.size(), 2u);
  for (const auto& sent : fake.transport->requests) {
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.url, "https://storage.test/put?sig=abc");
    EXPECT_EQ(sent.bodyFile, "/tmp/archive.tar.gz");
    EXPECT_EQ(header(sent, "Content-Type"), "application/gzip");
    EXPECT_FALSE(header(sent, "Authorization"));
    // However long a large archive takes on a slow link: it only fails when it stalls.
    EXPECT_FALSE(sent.timeLimit);
    ASSERT_TRUE(sent.stallLimit);
    EXPECT_EQ(sent.stallLimit->bytesPerSecond, 1024);
    EXPECT_EQ(sent.stallLimit->window, std::chrono::seconds(60));
    // The wait for the answer after the last byte is no stall, but has a limit of its own.
    EXPECT_EQ(sent.stallLimit->answerWait, std::chrono::seconds(600));
    // An archive that went out whole may have arrived: it is not sent again.
    EXPECT_EQ(sent.resend, ResendAfterDelivery::Refused);
  }

  FakeClient failing;
  failing.transport->on("PUT", "/u").fail(6);
  EXPECT_EQ(errorOf([&] { failing.api().uploadFile("/tmp/a", "https://s/u"); }),
            "unable to execute request");
  FakeClient refused;
  refused.transport->on("PUT", "/u").answer(403);
  EXPECT_EQ(errorOf([&] { refused.api().uploadFile("/tmp/a", "https://s/u"); }),
            "request returned 403");
}

TEST(Api, VerifyCredentialsProbesThenChecksForNoContent) {
  FakeClient fake;
  probeRoute(*fake.transport).answer(404);
  verifyRoute(*fake.transport).answer(204);
  fake.api().verifyCredentials();
  ASSERT_EQ(fake.transport->requests.size(), 2u);
  // The probe comes first: without a connection there is nothing to verify.
  EXPECT_EQ(fake.transport->requests.front().url, build::probeURL);
  const Request verify = fake.transport->only("GET", "/api/verify/");
  EXPECT_EQ(verify.url, "https://dev.example.test/api/verify/");
  EXPECT_EQ(header(verify, "X-OSTREL-DEV"), "dev@example.test");
  EXPECT_EQ(header(verify, "X-OSTREL-TOKEN"), "secret-token");
  EXPECT_FALSE(header(verify, "Authorization"));
  EXPECT_TRUE(verify.body.empty());
}

TEST(Api, VerifyCredentialsFailures) {
  const std::string refused =
      "the provided email address and token are not registered at OSTREL. Please rerun the "
      "'configure' command with valid credentials";
  using Route = testing::FakeTransport::Route;
  struct Case {
    std::function<void(Route&&)> verify;  // null: the probe fails, and nothing is verified
    std::string expected;
    size_t requests;
  };
  const Case cases[] = {
      {nullptr, "No internet connection", 1},
      // The specified texts, with the real cause where the text alone would mislead.
      {[](Route&& r) { r.fail(6); },
       "unable to verify credentials. Please try again later. (refused)", 7},
      {[](Route&& r) { r.answer(200); }, refused + " (server answered 200)", 2},
      {[](Route&& r) { r.answer(401); }, refused, 2},
      {[](Route&& r) { r.answer(403); }, refused, 2},
      {[](Route&& r) { r.answer(429); }, refused + " (server answered 429)", 2},
      {[](Route&& r) { r.answerTimes(6, 502); }, refused + " (server answered 502)", 7},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    if (c.verify) {
      probeRoute(*fake.transport).answer(200);
      c.verify(verifyRoute(*fake.transport));
    } else {
      probeRoute(*fake.transport).fail();
    }
    EXPECT_EQ(errorOf([&] { fake.api().verifyCredentials(); }), c.expected);
    EXPECT_EQ(fake.transport->requests.size(), c.requests) << c.expected;
  }
  // Any answer of the probe counts, even one too large to keep.
  FakeClient largeProbe;
  probeRoute(*largeProbe.transport).failWith(TransportFailure::Kind::TooLarge, "answer too large");
  verifyRoute(*largeProbe.transport).answer(204);
  largeProbe.api().verifyCredentials();
  EXPECT_EQ(largeProbe.transport->requests.size(), 2u);

  FakeClient badHost;
  EXPECT_EQ(errorOf([&] { badHost.api("bad host%zz").verifyCredentials(); }),
            "could not verify credentials");
}

}  // namespace
}  // namespace ostrel::platform
