#include <gtest/gtest.h>

#include "platform/status.hpp"

namespace ostrel::platform {
namespace {

TEST(FormatStatusCode400Error, WritesFieldAndDetailOrFallsBackToTheBody) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"field":"tag","detail":"is required"},{"detail":"bad"}])", "[tag] is required, bad"},
      {R"([{"field":"","detail":"only detail"}])", "only detail"},
      {R"([{"detail":"x","field":null,"extra":1}])", "x"},
      {R"({"detail":"an object"})", R"({"detail":"an object"})"},
      {R"([])", "[]"},
      {R"([{"detail":5}])", R"([{"detail":5}])"},
      {"not json", "not json"},
      {"", ""},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_STREQ(formatStatusCode400Error(Response{400, body}).what(), expected) << body;
  }
}

TEST(RequireSuccess, OnlyTwoHundredSucceeds) {
  EXPECT_NO_THROW(requireSuccess(Response{200, ""}));
  const std::pair<long, const char*> cases[] = {
      {201, "request returned 201"}, {204, "request returned 204"}, {404, "request returned 404"},
      {503, "request returned 503"}, {400, "[name] taken"},
  };
  for (const auto& [status, message] : cases) {
    try {
      requireSuccess(Response{status, R"([{"field":"name","detail":"taken"}])"});
      ADD_FAILURE() << status << " succeeded";
    } catch (const StatusError& error) {
      EXPECT_STREQ(error.what(), message);
      EXPECT_EQ(error.response().status, status);
    }
  }
}

}  // namespace
}  // namespace ostrel::platform
