/*
 * Checks the redirect policy. `redirectRefusal` returns an empty optional when a redirect may be
 * followed, and otherwise a message naming the location. It is tested under two rules:
 * `SameOrigin`, which keeps scheme, host and port, and `AnyHostNoDowngrade`, which lets any host
 * through but never goes from https to http. `redirectedRequest` builds the follow-up request for
 * a given status. Each case table sends the failing URL to the assertion stream, so a failure
 * names its case.
 */
#include <gtest/gtest.h>

#include "platform/redirect.hpp"

namespace ostrel::platform {
namespace {

TEST(RedirectRule, SameOriginAllowsOnlyTheSameSchemeHostAndPort) {
  struct Case {
    std::string to;
    bool allowed;
  };
  const std::string from = "https://dev.ostrel.test/api/verify/";
  // Host comparison ignores case, and an explicit `:443` equals the https default. A host that
  // merely starts with the original host (`dev.ostrel.test.evil.test`) is refused, and so is text
  // that does not parse as a URL.
  const Case cases[] = {
      {"https://dev.ostrel.test/api/verify/v2/", true},
      {"https://DEV.ostrel.test:443/other?x=1", true},
      {"https://dev.ostrel.test:8443/api/verify/", false},
      {"http://dev.ostrel.test/api/verify/", false},
      {"https://evil.test/api/verify/", false},
      {"https://dev.ostrel.test.evil.test/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    const auto refusal = redirectRefusal(RedirectRule::SameOrigin, from, c.to);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.to;
  }
}

TEST(RedirectRule, UploadsFollowAnyHostButNeverDowngrade) {
  struct Case {
    std::string from;
    std::string to;
    bool allowed;
  };
  // Starting from plain http, any scheme change to http or https is accepted. Starting from https,
  // only https targets pass; `ftp` counts as a refusal like `http`.
  const Case cases[] = {
      {"https://storage.test/u/1", "https://cdn.example/u/1", true},
      {"https://storage.test/u/1", "http://cdn.example/u/1", false},
      {"https://storage.test/u/1", "ftp://cdn.example/u/1", false},
      {"http://probe.test/", "http://other.test/", true},
      {"http://probe.test/", "https://other.test/", true},
  };
  for (const auto& c : cases) {
    const auto refusal = redirectRefusal(RedirectRule::AnyHostNoDowngrade, c.from, c.to);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.from << " -> " << c.to;
  }
}

TEST(RedirectRule, RefusalNamesTheLocationWithoutItsQuery) {
  const auto refusal = redirectRefusal(RedirectRule::SameOrigin, "https://dev.test/api/apps/",
                                       "https://evil.test/steal?sig=secret#frag");
  ASSERT_TRUE(refusal);
  // The origin is spelled with its port even though `from` gave none, and the location loses its
  // query and fragment, so a signed parameter such as `sig=secret` never reaches the message.
  EXPECT_EQ(*refusal,
            "refused to follow the redirect to 'https://evil.test/steal': the request carries "
            "credentials, which are only sent on to https://dev.test:443");
  const auto downgrade = redirectRefusal(RedirectRule::AnyHostNoDowngrade, "https://s.test/u?sig=1",
                                         "http://s.test/u?sig=1");
  ASSERT_TRUE(downgrade);
  EXPECT_EQ(*downgrade,
            "refused to follow the redirect to 'http://s.test/u': a request sent over https is "
            "never redirected to plain http");
}

TEST(RedirectedRequest, SeeOtherAndPostRedirectsBecomeBodilessGets) {
  struct Case {
    std::string method;
    long status;
    std::string expectedMethod;
    bool keepsBody;
  };
  // Per case: POST under 301, 302 or 303 turns into a GET without body or body file. 307 and 308
  // keep both. PUT changes only under 303. HEAD stays HEAD, body included, even under 303.
  const Case cases[] = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
      {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 302, "PUT", true},
      {"PUT", 303, "GET", false},  {"HEAD", 303, "HEAD", true},
  };
  for (const auto& c : cases) {
    // The fields are, in order, method, url, headers, body and body file. The headers must survive
    // every case unchanged.
    Request request{c.method, "https://h/a", {{"Content-Type", "x"}}, "body", "/tmp/file"};
    request.connection = Connection::Fresh;
    const Request next = redirectedRequest(request, c.status, "https://h/b");
    EXPECT_EQ(next.method, c.expectedMethod) << c.method << " " << c.status;
    EXPECT_EQ(next.url, "https://h/b");
    EXPECT_EQ(next.body.empty(), !c.keepsBody) << c.method << " " << c.status;
    EXPECT_EQ(next.bodyFile.empty(), !c.keepsBody) << c.method << " " << c.status;
    EXPECT_EQ(next.headers, request.headers);
    // Whatever connection the original asked for, the follow-up is sent with `Reuse`.
    EXPECT_EQ(next.connection, Connection::Reuse);
  }
}

}  // namespace
}  // namespace ostrel::platform
