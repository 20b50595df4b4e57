#include <gtest/gtest.h>

#include <map>

#include "platform/name_lookup.hpp"

namespace ostrel::platform {
namespace {

sys::EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The name a failed lookup is reported with is the one the client itself looked up.
TEST(LookedUpHost, IsTheProxysUnlessNoProxyApplies) {
  const std::string system = "https://system.ostrel.io/api/v1/versions/ostrel/";
  struct Case {
    std::string url;
    std::map<std::string, std::string> env;
    std::string host;
  };
  const Case cases[] = {
      {system, {}, "system.ostrel.io"},
      {"https://[::1]:8443/x", {}, "::1"},
      {system, {{"https_proxy", "http://proxy.corp:3128"}}, "proxy.corp"},
      {system, {{"HTTPS_PROXY", "proxy.corp:3128"}}, "proxy.corp"},
      {system, {{"all_proxy", "socks5h://user:pw@Socks.Corp:1080"}}, "socks.corp"},
      {system, {{"https_proxy", "http://a.corp"}, {"HTTPS_PROXY", "http://b.corp"}}, "a.corp"},
      // Set but empty: no proxy, as libcurl takes it.
      {system, {{"https_proxy", ""}, {"all_proxy", "http://proxy.corp"}}, "system.ostrel.io"},
      // Plain http has its own variable; the https one does not apply.
      {"http://probe.ostrel.io/", {{"https_proxy", "http://proxy.corp"}}, "probe.ostrel.io"},
      {"http://probe.ostrel.io/", {{"http_proxy", "http://proxy.corp"}}, "proxy.corp"},
      {"http://probe.ostrel.io/", {{"HTTP_PROXY", "http://proxy.corp"}}, "proxy.corp"},
      // A proxy given by its address needs no lookup.
      {system, {{"https_proxy", "http://127.0.0.1:3128"}}, "system.ostrel.io"},
      {system, {{"https_proxy", "http://[::1]:3128"}}, "system.ostrel.io"},
      // no_proxy sets hosts aside: all, the host, a domain it is in (with or without the dot).
      {system, {{"https_proxy", "http://proxy.corp"}, {"no_proxy", "*"}}, "system.ostrel.io"},
      {system,
       {{"https_proxy", "http://proxy.corp"}, {"no_proxy", "localhost, system.ostrel.io"}},
       "system.ostrel.io"},
      {system,
       {{"https_proxy", "http://proxy.corp"}, {"NO_PROXY", ".ostrel.io"}},
       "system.ostrel.io"},
      {system,
       {{"https_proxy", "http://proxy.corp"}, {"no_proxy", "OSTREL.IO"}},
       "system.ostrel.io"},
      {system,
       {{"https_proxy", "http://proxy.corp"}, {"no_proxy", "trel.io,other.ostrel.io"}},
       "proxy.corp"},
      {"not a url", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookedUpHost(c.url, environment(c.env)), c.host) << c.url;
  }
}

TEST(LookupFailure, TheNameComesFromLibcurlsTextAndTheMessageNamesIt) {
  EXPECT_EQ(hostOfLookupFailure("Could not resolve host: system.ostrel.io"), "system.ostrel.io");
  EXPECT_EQ(hostOfLookupFailure("Could not resolve proxy: proxy.corp"), "proxy.corp");
  EXPECT_EQ(hostOfLookupFailure("Could not resolve host: h.test (Domain name not found)"),
            "h.test");
  EXPECT_EQ(hostOfLookupFailure("Resolving timed out after 5000 milliseconds"), std::nullopt);
  EXPECT_EQ(hostOfLookupFailure("Could not resolve host: "), std::nullopt);
  EXPECT_EQ(couldNotResolve("system.ostrel.io"), "could not resolve system.ostrel.io");
}

}  // namespace
}  // namespace ostrel::platform
