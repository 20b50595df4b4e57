/*
 * Tests reading a major.minor.patch version, with an optional pre-release tag, from the end of a
 * text. The parsed version prints back with a 'v' prefix, and two parsed versions are compared by
 * their numbers.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "platform/version.hpp"

namespace ostrel::platform {
namespace {

TEST(ParseVersionString, AcceptsVersionsEndingTheText) {
  struct Case {
    const char* text;
    parsedVersion expected;
    const char* printed;
  };
  const Case cases[] = {
      {"v1.2.3", {1, 2, 3, ""}, "v1.2.3"},
      {"1.3.0", {1, 3, 0, ""}, "v1.3.0"},
      {"v01.002.3", {1, 2, 3, ""}, "v1.2.3"},
      {"v2.0.0-beta", {2, 0, 0, "beta"}, "v2.0.0-beta"},
      {"1.2.3-rc1", {1, 2, 3, "rc1"}, "v1.2.3-rc1"},
      {"v0.1.0-alpha10", {0, 1, 0, "alpha10"}, "v0.1.0-alpha10"},
      {"release-1.2.3", {1, 2, 3, ""}, "v1.2.3"},
      {"1.2.3.4", {2, 3, 4, ""}, "v2.3.4"},
      {"vv9.8.7", {9, 8, 7, ""}, "v9.8.7"},
      {"9223372036854775807.0.0", {9223372036854775807LL, 0, 0, ""}, "v9223372036854775807.0.0"},
  };
  for (const auto& c : cases) {
    const parsedVersion got = parseVersionString(c.text);
    EXPECT_EQ(got.Major, c.expected.Major) << c.text;
    EXPECT_EQ(got.Minor, c.expected.Minor) << c.text;
    EXPECT_EQ(got.Patch, c.expected.Patch) << c.text;
    EXPECT_EQ(got.Pre, c.expected.Pre) << c.text;
    EXPECT_EQ(got.String(), c.printed) << c.text;
  }
}

TEST(ParseVersionString, RefusesOtherTexts) {
  // Unknown tags, characters after the tag or the patch, and an empty or hyphenated tag are format
  // errors. Numbers too large for the type name their component instead.
  const std::pair<const char*, const char*> cases[] = {
      {"", "version provided does not have the right format"},
      {"v1.2", "version provided does not have the right format"},
      {"v1.2.3 ", "version provided does not have the right format"},
      {"v1.2.3-gamma", "version provided does not have the right format"},
      {"v1.2.3-rc1x", "version provided does not have the right format"},
      {"v1.2.3-", "version provided does not have the right format"},
      {"v1.2.3-rc-1", "version provided does not have the right format"},
      {"v\xd9\xa1.2.3", "version provided does not have the right format"},
      {"99999999999999999999.0.0", "version component 'major' cannot be converted to int"},
      {"1.99999999999999999999.0", "version component 'minor' cannot be converted to int"},
      {"1.2.99999999999999999999", "version component 'patch' cannot be converted to int"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parseVersionString(text);
      // Reaching this line means the text was accepted, which fails the row.
      ADD_FAILURE() << "parsed: " << text;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), message) << text;
    }
  }
}

TEST(ParseVersionString, LongInputsStayFast) {
  // Quadratic scanning would take minutes on these.
  EXPECT_THROW(parseVersionString(std::string(2'000'000, '1')), Error);
  std::string dotted;
  // 300 000 repetitions of '1.' never end in three numbers, yet adding 2.3 lets the tail 1.2.3
  // parse.
  for (int i = 0; i < 300'000; ++i) dotted += "1.";
  EXPECT_THROW(parseVersionString(dotted), Error);
  EXPECT_EQ(parseVersionString(dotted + "2.3").String(), "v1.2.3");
}

TEST(IsParsedVersionNewer, ComparesNumbersOnly) {
  struct Case {
    const char* candidate;
    const char* reference;
    bool newer;
  };
  // The pre-release tag plays no part: neither 1.2.3-rc1 nor 1.2.3 is newer than the other, and
  // 2.0.0-beta beats 1.9.9.
  const Case cases[] = {
      {"v1.3.0", "v1.2.9", true},      {"v1.2.9", "v1.3.0", false},
      {"v2.0.0", "v1.99.99", true},    {"v1.2.4", "v1.2.3", true},
      {"v1.2.3", "v1.2.3", false},     {"v0.9.9", "v1.0.0", false},
      {"v1.2.3-rc1", "v1.2.3", false}, {"v1.2.3", "v1.2.3-rc1", false},
      {"v2.0.0-beta", "v1.9.9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        isParsedVersionNewer(parseVersionString(c.candidate), parseVersionString(c.reference)),
        c.newer)
        << c.candidate << " vs " << c.reference;
  }
}

}  // namespace
}  // namespace ostrel::platform
