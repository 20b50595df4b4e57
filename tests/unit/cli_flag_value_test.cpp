/*
 * Tests the parsers that turn a flag's text into typed values: name=value pairs, IP address lists,
 * comma-separated texts, integer lists, booleans and single integers. Each test feeds strings and
 * checks either the parsed result or that ostrel::Error is thrown.
 */
#include <gtest/gtest.h>

#include "cli/flag_value.hpp"
#include "error.hpp"

using namespace ostrel::cli;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The number of "=" signs decides the split. With one, everything after it is a single value,
// commas included. With more, the text is read as comma-separated fields, each split at its first
// "=". For example, "A=1,B=2" has two signs and gives two pairs, while "A=x=y" has no comma and
// stays one pair.
TEST(FlagValues, NameValuePairsFollowTheEqualsSignCount) {
  struct Case {
    std::string text;
    Pairs pairs;
  } cases[] = {
      {"FOO=foo", {{"FOO", "foo"}}},
      {"LIST=a,b,c", {{"LIST", "a,b,c"}}},            // one "=": commas belong to the value
      {"A=1,B=2", {{"A", "1"}, {"B", "2"}}},          // more: comma-separated pairs
      {"A=x=y", {{"A", "x=y"}}},                      // split at the first "=" only
      {"\"Q=v\"", {{"Q", "v"}}},                      // surrounding quotes of a single pair
      {"A=1,\"B=2,3\"", {{"A", "1"}, {"B", "2,3"}}},  // quoted field keeps its comma
      {"EMPTY=", {{"EMPTY", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNameValuePairs(c.text), c.pairs) << c.text;

  // Refused are a field without "=" (the empty text too) and a quote that is never closed.
  for (const char* bad : {"FOO", "", "A=1,B,C=2", "A=1,\"B=2"}) {
    EXPECT_THROW(parseNameValuePairs(bad), ostrel::Error) << bad;
  }
}

// Results come back in canonical form. IPv6 is lowercased and its zero run compressed, an
// IPv4-mapped IPv6 address becomes plain IPv4, and surrounding single quotes and spaces after
// commas are dropped. The last case has no run of two or more zero groups, so nothing is
// compressed.
TEST(FlagValues, IPAddressesAreValidatedAndCanonical) {
  struct Case {
    std::string text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"1.1.1.1", {"1.1.1.1"}},
      {"8.8.8.8, 8.8.4.4", {"8.8.8.8", "8.8.4.4"}},
      {"2001:DB8:0:0:0:0:0:1", {"2001:db8::1"}},
      {"::ffff:10.0.0.1", {"10.0.0.1"}},
      {"'1.2.3.4'", {"1.2.3.4"}},
      {"2001:db8:0:1:1:1:1:1", {"2001:db8:0:1:1:1:1:1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIPList(c.text), c.addresses) << c.text;

  // Refused are too few octets, an octet over 255, a leading zero, a host name, a trailing empty
  // entry and an IPv6 zone suffix.
  for (const char* bad :
       {"1.1.1", "256.1.1.1", "01.2.3.4", "example.com", "1.1.1.1,", "fe80::1%eth0"}) {
    EXPECT_THROW(parseIPList(bad), ostrel::Error) << bad;
  }
}

// Quoted fields follow CSV rules: a comma inside quotes is kept and a doubled quote becomes one. A
// trailing comma gives an empty last field, but empty text gives no fields at all. A quote inside
// an unquoted field is refused.
TEST(FlagValues, CommaSeparatedTextsAndNumbers) {
  EXPECT_EQ(splitCommaSeparated("a,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitCommaSeparated("/h:/c,\"x,y\",\"say \"\"hi\"\"\""),
            (std::vector<std::string>{"/h:/c", "x,y", "say \"hi\""}));
  EXPECT_EQ(splitCommaSeparated("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(splitCommaSeparated("").empty());
  EXPECT_THROW(splitCommaSeparated("a\"b"), ostrel::Error);

  // Unlike text lists, integer lists refuse empty text, empty entries, inner spaces, decimals and
  // values beyond int64_t.
  EXPECT_EQ(parseIntList("42,43"), (std::vector<int64_t>{42, 43}));
  EXPECT_EQ(parseIntList("-1"), (std::vector<int64_t>{-1}));
  for (const char* bad : {"", "4 2", "42,", "x", "1.5", "99999999999999999999"}) {
    EXPECT_THROW(parseIntList(bad), ostrel::Error) << bad;
  }
}

// Booleans take 1/0, t/f and true/false in lower case, upper case or with a capital first letter,
// but not "yes". Single integers take an optional sign but no exponent.
TEST(FlagValues, SwitchesAndNumbers) {
  for (const char* yes : {"true", "1", "t", "TRUE", "True"}) EXPECT_TRUE(parseBoolValue(yes));
  for (const char* no : {"false", "0", "f", "FALSE", "False"}) EXPECT_FALSE(parseBoolValue(no));
  EXPECT_THROW(parseBoolValue("yes"), ostrel::Error);
  EXPECT_EQ(parseIntValue("-1"), -1);
  EXPECT_EQ(parseIntValue("+500"), 500);
  EXPECT_THROW(parseIntValue("5e2"), ostrel::Error);
}
