/*
 * Table tests for joining a reference onto a base URL, appending query parameters and telling
 * https URLs apart.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "platform/url.hpp"

namespace ostrel::platform {
namespace {

TEST(UrlJoin, ResolvesReferencesAgainstTheBase) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"https://dev.example.test/", "api/apps/", "https://dev.example.test/api/apps/"},
      {"https://dev.example.test/", "/api/apps/1/app_versions/",
       "https://dev.example.test/api/apps/1/app_versions/"},
      // A path carried by the environment is extended by relative references...
      {"https://dev.example.test/team/", "api/verify/",
       "https://dev.example.test/team/api/verify/"},
      // ...and dropped by references that begin with a slash.
      {"https://dev.example.test/team/", "/api/app_versions/7/",
       "https://dev.example.test/api/app_versions/7/"},
      {"https://h/a/b", "c", "https://h/a/c"},
      {"https://h", "api/x", "https://h/api/x"},
      {"https://h/a/b/", "../c", "https://h/a/c"},
      {"https://h/a/", "../../../c", "https://h/c"},
      {"https://h/a/", "./c/./d", "https://h/a/c/d"},
      {"https://h/a?x=1", "", "https://h/a?x=1"},
      {"https://h/a?x=1", "?y=2", "https://h/a?y=2"},
      {"https://sys.example.test/", "api/v1/get-cli/?platform=linux",
       "https://sys.example.test/api/v1/get-cli/?platform=linux"},
      {"https://h/a", "//other/b", "https://other/b"},
      {"https://h/a", "http://other/x/../y", "http://other/y"},
      {"https://h:8443/", "api/", "https://h:8443/api/"},
      {"https://h/a", "#frag", "https://h/a#frag"},
      // Results that would read back differently keep their meaning (RFC 3986 4.2, 5.2.4).
      {"", "./a:b", "./a:b"},
      {"a:", "/.//b", "a:/.//b"},
  };
  for (const auto& c : cases) {
    // The base and the reference go into the failure message, so a failing row is named.
    EXPECT_EQ(urlJoin(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(UrlJoin, RefusesMalformedUrls) {
  // Each row breaks the syntax once: a bad percent escape, a raw newline, a non-numeric port, a
  // relative reference starting with a colon, a scheme starting with a digit, and a host with a
  // space and a DEL byte.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/", "api/%zz"}, {"https://h/", "api/\nx"}, {"https://h:port/", "api/"},
      {"https://h/", ":api"},    {"https://h/", "1a:b"},    {"https://bad host\x7f/", "api/"},
  };
  for (const auto& [base, reference] : cases) {
    EXPECT_THROW(urlJoin(base, reference), Error) << base << " + " << reference;
  }
}

TEST(WithQuery, EncodesParametersInKeyOrderAfterAnExistingQuery) {
  // Keys come out sorted, so limit comes before offset. A space becomes '+', while '&', '/' and
  // each UTF-8 byte of ü are percent-encoded.
  EXPECT_EQ(withQuery("https://h/api/apps/", {{"offset", "100"}, {"limit", "100"}}),
            "https://h/api/apps/?limit=100&offset=100");
  EXPECT_EQ(withQuery("https://h/a?z=1", {{"short_name", "my app&co/ü"}}),
            "https://h/a?z=1&short_name=my+app%26co%2F%C3%BC");
  // A trailing '?' is reused without an added '&', and an empty parameter set leaves the URL
  // untouched.
  EXPECT_EQ(withQuery("https://h/a?", {{"k", "v"}}), "https://h/a?k=v");
  EXPECT_EQ(withQuery("https://h/a", {}), "https://h/a");
}

TEST(IsHttpsURL, OnlyTheHttpsSchemeInAnyLetterCase) {
  // The scheme passes in any letter case but must be followed by '://'.
  const std::pair<const char*, bool> cases[] = {
      {"https://h/", true}, {"HTTPS://h/", true},  {"HtTpS://", true}, {"http://h/", false},
      {"https:/h", false},  {"httpsx://h", false}, {"", false},        {"\xff\xfe", false},
  };
  for (const auto& [url, https] : cases) EXPECT_EQ(isHttpsURL(url), https) << url;
}

}  // namespace
}  // namespace ostrel::platform
