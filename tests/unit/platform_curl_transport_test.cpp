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

}  // namespace
}  // namespace ostrel::platform
