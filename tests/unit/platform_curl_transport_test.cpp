#include <curl/curl.h>
#include <gtest/gtest.h>

#include "error.hpp"
#include "platform/curl_transport.hpp"

namespace ostrel::platform {
namespace {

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

// Time limits hold during a name lookup only when libcurl looks names up on a thread of its
// own: a blocking lookup would wait as long as the resolver's options say (minutes).
TEST(CurlTransport, TheLibraryLooksNamesUpAsynchronously) {
  EXPECT_NE(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS, 0);
}

}  // namespace
}  // namespace ostrel::platform
