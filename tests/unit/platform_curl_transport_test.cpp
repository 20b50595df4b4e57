#include <gtest/gtest.h>

#include <map>

#include "error.hpp"
#include "platform/curl_transport.hpp"

namespace ostrel::platform {
namespace {

TEST(TrustStore, EnvironmentReplacesTheSystemDefault) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string file;
    std::string path;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"SSL_CERT_FILE", "/ca.pem"}}, "/ca.pem", ""},
      {{{"SSL_CERT_DIR", "/certs"}}, "", "/certs"},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}}, "/ca.pem", "/certs"},
      {{{"CURL_CA_BUNDLE", "/bundle.pem"}}, "/bundle.pem", ""},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"CURL_CA_BUNDLE", "/bundle.pem"}}, "/ca.pem", ""},
      {{{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", "/bundle.pem"}}, "/bundle.pem", ""},
  };
  for (const auto& c : cases) {
    const TrustStore store =
        trustStoreFromEnvironment([&c](const std::string& name) -> std::optional<std::string> {
          auto found = c.env.find(name);
          if (found == c.env.end()) return std::nullopt;
          return found->second;
        });
    EXPECT_EQ(store.caFile, c.file);
    EXPECT_EQ(store.caPath, c.path);
  }
}

TEST(CurlTransport, UnreadableBodyFileIsALocalErrorNotATransportFailure) {
  CurlTransport transport;
  Request request{"PUT", "https://127.0.0.1:9/", {}, {}, "/nonexistent/archive.tar.gz"};
  try {
    transport.send(request);
    FAIL() << "no error";
  } catch (const TransportFailure&) {
    FAIL() << "reported as transport failure";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/archive.tar.gz"), std::string::npos);
  }
}

TEST(CurlTransport, RefusedConnectionIsATransportFailureWithoutTheQuery) {
  CurlTransport transport;
  try {
    transport.send(Request{"GET", "http://127.0.0.1:9/path?secret=1", {}, {}, {}});
    FAIL() << "no error";
  } catch (const TransportFailure& failure) {
    const std::string text = failure.what();
    EXPECT_EQ(text.rfind("GET http://127.0.0.1:9/path: ", 0), 0u) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::platform
