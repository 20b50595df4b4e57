/*
 * Runs each row of a table through two byte checks: one for bytes barred from a header value, one
 * for control characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text_checks.hpp"

namespace ostrel::platform {
namespace {

TEST(TextChecks, HeadersAllowTabAndHighBytesCredentialsNeither) {
  struct Case {
    std::string text;
    bool forbiddenInHeader;
    bool controlCharacter;
  };
  // Tab and the encoded C1 character pass the header check yet count as control characters, while
  // an accented letter and empty text fail neither check.
  const Case cases[] = {
      {"plain token-1.2", false, false},
      {"tab\there", false, true},
      {"line\nbreak", true, true},
      {"carriage\rreturn", true, true},
      {std::string("nul\0byte", 8), true, true},
      {"del\x7f", true, true},
      {"c1 \xc2\x85 next line", false, true},   // U+0085 in UTF-8
      {"latin \xc3\xa9 letter", false, false},  // é
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holdsByteForbiddenInHeader(c.text), c.forbiddenInHeader) << c.text;
    EXPECT_EQ(holdsControlCharacter(c.text), c.controlCharacter) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::platform
