/*
 * Tests systemAPI against a fake transport that answers scripted routes and records each request.
 * The CLI update check advises an upgrade only when the latest stable version is newer. Any
 * request, decoding or version failure in that check becomes one printed "failed" line. The latest
 * SDK and connector versions are returned as text, and get keeps the path's query and a
 * per-request answer size limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "error.hpp"
#include "platform/system_api.hpp"
#include "platform/trust_store.hpp"
#include "platform_fake_transport.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;
using testing::FakeClient;
using Route = testing::FakeTransport::Route;

const char* kCliVersions = "/api/v1/versions/ostrel-cli/";
const char* kSdkVersions = "/api/v1/versions/ostrel/";
const char* kConnectorVersions = "/api/v1/versions/ostrel-connector/";

systemAPI fakeSystem(const FakeClient& fake) {
  // The base URL ends in a slash and the request paths start without one, so joining them gives a
  // single slash.
  return systemAPI{"https://system.example.test/", fake.client()};
}

// Runs the update check the way newSystemAPI does and returns what it printed.
std::string updateCheckOutput(const FakeClient& fake, const std::string& current) {
  std::ostringstream out;
  try {
    fakeSystem(fake).cliVersionCheck("./ostrel-cli", out, current);
  } catch (const Error& error) {
    // Any error the check throws becomes a single line ending in a full stop.
    out << "Checking for CLI updates failed: " << error.what() << ".\n";
  }
  return out.str();
}

TEST(UpdateCheck, OptOutByAnyValueButEmptyZeroOrFalse) {
  // Unset does not opt out; nor do empty, "0" or "false" in any case; every other value, even a
  // space, "00", "off" or "no", opts out.
  EXPECT_FALSE(updateCheckOptedOut(std::nullopt));
  for (const char* value : {"", "0", "false", "FALSE", "False"}) {
    EXPECT_FALSE(updateCheckOptedOut(value)) << value;
  }
  for (const char* value : {"1", "true", "yes", "off", " ", "00", "no"}) {
    EXPECT_TRUE(updateCheckOptedOut(value)) << value;
  }
}

TEST(UpdateCheck, AdvisesOnlyWhenTheLatestIsNewer) {
  struct Case {
    std::string latest;
    std::string current;
    std::string printed;
  };
  const std::string failed = "Checking for CLI updates failed: ";
  // A leading "v" is optional on the latest version; a prerelease of the current version is not
  // advised, and neither is the release after a current prerelease; a two-part version, an unknown
  // suffix or an empty current version fail.
  const Case cases[] = {
      {"1.3.0", "v1.2.9",
       "A newer version of the CLI is available. Use the command './ostrel-cli upgrade' to upgrade "
       "from v1.2.9 to v1.3.0\n"},
      {"v2.0.0-beta", "v1.9.9",
       "A newer version of the CLI is available. Use the command './ostrel-cli upgrade' to upgrade "
       "from v1.9.9 to v2.0.0-beta\n"},
      {"v1.2.3-rc1", "v1.2.3", ""},
      {"v1.2.3", "v1.2.3-rc1", ""},
      {"v0.9.9", "v1.0.0", ""},
      {"v1.2", "v1.0.0", failed + "could not determine if this is the latest CLI version.\n"},
      {"v1.2.3-gamma", "v1.0.0",
       failed + "could not determine if this is the latest CLI version.\n"},
      {"v1.2.3", "", failed + "could not determine the current CLI version.\n"},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    fake.transport->on("GET", kCliVersions)
        .answer(200, R"({"latest_stable": ")" + c.latest + R"(", "other": 1})");
    EXPECT_EQ(updateCheckOutput(fake, c.current), c.printed) << c.latest << " / " << c.current;
    ASSERT_EQ(fake.transport->requests.size(), 1u);
    // The check sends exactly one request, with no headers at all.
    const Request sent = fake.transport->only("GET", kCliVersions);
    EXPECT_EQ(sent.url, "https://system.example.test/api/v1/versions/ostrel-cli/");
    EXPECT_TRUE(sent.headers.empty());
  }
}

TEST(UpdateCheck, APackagedExecutableIsToldToUpdateThePackage) {
  struct Case {
    std::string latest;
    std::optional<std::string> package;
    std::string printed;
    int lookups;
  };
  const Case cases[] = {
      {"v1.3.0", "ostrel-cli",
       "A newer version of the CLI is available. Update the package 'ostrel-cli' through your "
       "package manager to upgrade from v1.2.9 to v1.3.0\n",
       1},
      {"v1.3.0", std::nullopt,
       "A newer version of the CLI is available. Use the command './ostrel-cli upgrade' to upgrade "
       "from v1.2.9 to v1.3.0\n",
       1},
      // dpkg's lists are read only when there is advice to give.
      {"v1.2.9", "ostrel-cli", "", 0},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    fake.transport->on("GET", kCliVersions)
        .answer(200, R"({"latest_stable": ")" + c.latest + R"("})");
    std::ostringstream out;
    int lookups = 0;
    // The last argument looks up the package that owns the executable; when it returns nullopt,
    // the upgrade command is advised instead.
    fakeSystem(fake).cliVersionCheck("./ostrel-cli", out, "v1.2.9", [&] {
      ++lookups;
      return c.package;
    });
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(lookups, c.lookups) << c.printed;
  }
}

TEST(UpdateCheck, RequestAndDecodingFailures) {
  const std::string failed = "Checking for CLI updates failed: ";
  struct Case {
    std::function<void(Route&&)> script;
    std::string printed;
    size_t requests;
  };
  // A 404 is not retried; transport failures and 500s end after six requests; a 503 followed by
  // 200 succeeds on the second; a bad body or a non-string version fails decoding; a missing key
  // fails the version check.
  const Case cases[] = {
      {[](Route&& r) { r.answer(404); }, failed + "could not determine the latest CLI version.\n",
       1},
      {[](Route&& r) { r.fail(6); }, failed + "could not determine the latest CLI version.\n", 6},
      {[](Route&& r) { r.answerTimes(6, 500); },
       failed + "could not determine the latest CLI version.\n", 6},
      {[](Route&& r) { r.answer(200, "<html>"); }, failed + "could not cast response to json.\n",
       1},
      {[](Route&& r) { r.answer(200, R"({"latest_stable": 3})"); },
       failed + "could not cast response to json.\n", 1},
      {[](Route&& r) { r.answer(200, "{}"); },
       failed + "could not determine if this is the latest CLI version.\n", 1},
      {[](Route&& r) { r.answer(503).answer(200, R"({"latest_stable":"v1.0.0"})"); }, "", 2},
      // Causes the user can mend are named: the DNS settings, the trust store.
      {[](Route&& r) {
         // A failed name lookup is not retried, and its text is added in parentheses.
         r.failWith(TransportFailure::Kind::NameLookup, "could not resolve system.example.test");
       },
       failed + "could not determine the latest CLI version (could not resolve "
                "system.example.test).\n",
       1},
      {[](Route&& r) {
         r.respond([](const Request&) -> Response {
           // A missing trust store thrown by the transport passes its own message through
           // unchanged.
           throw NoTrustStore("cannot use SSL_CERT_FILE=/tmp/fifo: ...");
         });
       },
       failed + "cannot use SSL_CERT_FILE=/tmp/fifo: ....\n", 1},
  };
  for (const auto& c : cases) {
    FakeClient fake;
    c.script(fake.transport->on("GET", kCliVersions));
    EXPECT_EQ(updateCheckOutput(fake, "v1.0.0"), c.printed);
    EXPECT_EQ(fake.transport->requests.size(), c.requests) << c.printed;
  }
}

TEST(SystemApi, LatestPackageVersionsAreReturnedUnchanged) {
  FakeClient fake;
  // The version text is returned unchanged, even a non-"v" prerelease; an object without
  // latest_stable gives an empty string.
  fake.transport->on("GET", kSdkVersions).answer(200, R"({"latest_stable":"2.1.0rc1"})");
  fake.transport->on("GET", kConnectorVersions).answer(200, R"({})");
  const systemAPI api = fakeSystem(fake);
  EXPECT_EQ(api.getLatestSDKVersion(), "2.1.0rc1");
  EXPECT_EQ(api.getLatestConnectorVersion(), "");
  EXPECT_EQ(fake.transport->only("GET", kSdkVersions).url,
            "https://system.example.test/api/v1/versions/ostrel/");
  EXPECT_EQ(fake.transport->only("GET", kConnectorVersions).url,
            "https://system.example.test/api/v1/versions/ostrel-connector/");
  EXPECT_EQ(api.packageIndexURL(), "https://system.example.test/api/v1/packages/");
}

TEST(SystemApi, LatestPackageVersionErrors) {
  FakeClient fake;
  // Each route answers a status error first and an undecodable body second, so the first pair of
  // calls fails on status and the second pair on decoding.
  fake.transport->on("GET", kSdkVersions).answer(404).answer(200, "[1]");
  fake.transport->on("GET", kConnectorVersions).answer(403).answer(200, "nope");
  const systemAPI api = fakeSystem(fake);
  auto message = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(message([&] { api.getLatestSDKVersion(); }), "could not get latest SDK version");
  EXPECT_EQ(message([&] { api.getLatestConnectorVersion(); }),
            "could not get latest connector version");
  EXPECT_EQ(message([&] { api.getLatestSDKVersion(); }), "could not cast response to json");
  EXPECT_EQ(message([&] { api.getLatestConnectorVersion(); }), "could not cast response to json");

  // Missing trusted certificates are for the user to mend: named, not hidden.
  FakeClient untrusted;
  untrusted.transport->on("GET", kSdkVersions).respond([](const Request&) -> Response {
    throw NoTrustStore("no trusted certificates found: ...");
  });
  EXPECT_EQ(message([&] { fakeSystem(untrusted).getLatestSDKVersion(); }),
            "no trusted certificates found: ...");
  // So is a name the resolver could not look up (a DNS server that never answers).
  FakeClient unresolved;
  unresolved.transport->on("GET", kSdkVersions)
      .failWith(TransportFailure::Kind::NameLookup, "could not resolve system.example.test");
  EXPECT_EQ(message([&] { fakeSystem(unresolved).getLatestSDKVersion(); }),
            "could not get latest SDK version (could not resolve system.example.test)");
  // One request only: a name lookup failure is not retried here either.
  EXPECT_EQ(unresolved.transport->requests.size(), 1u);
}

TEST(SystemApi, GetKeepsTheQueryOfThePathAndNamesThePathOnFailure) {
  FakeClient fake;
  // The route matches the path without its query; it answers once, then fails six times so the
  // retries run out.
  fake.transport->on("GET", "/api/v1/get-cli/").answer(200, "zip").fail(6);
  const systemAPI api = fakeSystem(fake);
  EXPECT_EQ(api.get("api/v1/get-cli/?platform=linux").body, "zip");
  EXPECT_EQ(fake.transport->sent("GET", "/api/v1/get-cli/").front().url,
            "https://system.example.test/api/v1/get-cli/?platform=linux");
  try {
    api.get("api/v1/get-cli/?platform=linux");
    FAIL();
  } catch (const Error& error) {
    // The failure names the path including its query.
    EXPECT_STREQ(error.what(), "unable to execute request on 'api/v1/get-cli/?platform=linux'");
  }
}

// The client download may be large; the JSON answers are kept to a few MiB.
TEST(SystemApi, EachRequestKeepsWhatItCanNeedAndATooLargeAnswerIsSaidAndNotRetried) {
  FakeClient fake;
  fake.transport->on("GET", kSdkVersions).answer(200, R"({"latest_stable":"1.0.0"})");
  fake.transport->on("GET", "/api/v1/get-cli/")
      .answer(200, "zip")
      .failWith(TransportFailure::Kind::TooLarge, "answer too large: more than 256 MiB");
  const systemAPI api = fakeSystem(fake);
  api.getLatestSDKVersion();
  // Requests get kAnswerLimit by default; passing kClientDownloadLimit raises the limit to 256
  // MiB.
  EXPECT_EQ(fake.transport->requests[0].maxAnswerBytes, kAnswerLimit);
  api.get("api/v1/get-cli/?platform=linux", kClientDownloadLimit);
  EXPECT_EQ(fake.transport->requests[1].maxAnswerBytes, std::size_t{256} << 20);
  // The too-large failure is added in parentheses to the message that names the path.
  EXPECT_EQ(errorOf([&] { api.get("api/v1/get-cli/?platform=linux", kClientDownloadLimit); }),
            "unable to execute request on 'api/v1/get-cli/?platform=linux' (answer too large: "
            "more than 256 MiB)");
  EXPECT_TRUE(fake.transport->exhausted());
}

}  // namespace
}  // namespace ostrel::platform
