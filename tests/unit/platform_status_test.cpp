/*
 * Tests how server answers become error messages. formatStatusCode400Error lists the field and
 * detail of each entry in a 400 answer's JSON array, otherwise echoes the body, and cuts either
 * text at kEchoedAnswerLimit bytes. requireSuccess accepts status 200 only and throws a
 * StatusError that keeps the response.
 */
#include <gtest/gtest.h>

#include "platform/status.hpp"

namespace ostrel::platform {
namespace {

TEST(FormatStatusCode400Error, WritesFieldAndDetailOrFallsBackToTheBody) {
  // Entries become "[field] detail" joined by ", ", or just the detail when the field is empty or
  // null; a non-array, an empty array, a non-string detail or text that is not JSON is echoed as
  // it is.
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

// A server's answer echoed in an error stays short, cut at a character boundary.
TEST(FormatStatusCode400Error, CutsALongTextAndSaysHowMuchIsLeftOut) {
  const std::string limitLong(kEchoedAnswerLimit, 'x');
  // A text of exactly the limit is not cut.
  EXPECT_EQ(formatStatusCode400Error(Response{400, limitLong}).what(), limitLong);

  const std::string raw = std::string(kEchoedAnswerLimit, 'a') + std::string(5000, 'b');
  EXPECT_EQ(formatStatusCode400Error(Response{400, raw}).what(),
            std::string(kEchoedAnswerLimit, 'a') + "... (5000 more bytes)");

  // "é" is two bytes; the limit would fall between them.
  const std::string accents = std::string(kEchoedAnswerLimit - 1, 'a') + "\xc3\xa9tail";
  // The cut moves back one byte to limit-1, so the two bytes of the character plus "tail" give 6
  // left out.
  EXPECT_EQ(formatStatusCode400Error(Response{400, accents}).what(),
            std::string(kEchoedAnswerLimit - 1, 'a') + "... (6 more bytes)");

  std::string details = "[";
  // The formatted text is 500×3 + 499×2 = 2498 bytes, and it is cut after formatting: 1474 bytes
  // left out means a limit of 1024.
  for (int i = 0; i < 500; ++i) details += std::string(i ? "," : "") + R"({"detail":"bad"})";
  const std::string text = formatStatusCode400Error(Response{400, details + "]"}).what();
  EXPECT_EQ(text.substr(0, 10), "bad, bad, ");
  EXPECT_EQ(text.substr(kEchoedAnswerLimit), "... (1474 more bytes)");
}

TEST(RequireSuccess, OnlyTwoHundredSucceeds) {
  EXPECT_NO_THROW(requireSuccess(Response{200, ""}));
  const std::pair<long, const char*> cases[] = {
      {201, "request returned 201"}, {204, "request returned 204"}, {404, "request returned 404"},
      {503, "request returned 503"}, {400, "[name] taken"},
  };
  for (const auto& [status, message] : cases) {
    try {
      // A 400 gives the formatted body; every other status except 200 gives "request returned N".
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
