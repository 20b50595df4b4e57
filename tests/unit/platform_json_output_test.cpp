/*
 * Checks how JSON documents are printed: the layout follows whether output goes to a terminal,
 * keys keep their insertion order, every document ends in a line feed, invalid UTF-8 is replaced
 * and a failed write surfaces as an Error.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "error.hpp"
#include "platform/json_output.hpp"

namespace ostrel::platform {
namespace {

TEST(JsonOutput, IndentedOnATerminalOneLineOtherwiseAlwaysEndingInALineFeed) {
  json::OrderedJson value = json::OrderedJson::array();
  json::OrderedJson record = json::OrderedJson::object();
  // Set before "a" so the expected text shows insertion order rather than sorted order.
  record["z"] = "last key first";
  record["a"] = json::OrderedJson::array();
  value.push_back(record);

  EXPECT_EQ(jsonLayoutFor(Terminal::Yes), JsonLayout::Indented);
  EXPECT_EQ(jsonLayoutFor(Terminal::No), JsonLayout::OneLine);
  EXPECT_EQ(jsonDocument(value, JsonLayout::OneLine), "[{\"z\":\"last key first\",\"a\":[]}]\n");
  EXPECT_EQ(jsonDocument(value, JsonLayout::Indented),
            "[\n  {\n    \"z\": \"last key first\",\n    \"a\": []\n  }\n]\n");
  EXPECT_EQ(jsonDocument(json::OrderedJson::array(), JsonLayout::Indented), "[]\n");
}

TEST(JsonOutput, InvalidUtf8IsReplacedAndAFailedWriteIsAnError) {
  json::OrderedJson value = json::OrderedJson::object();
  value["name"] = std::string("caf\xe9", 4);
  EXPECT_EQ(jsonDocument(value, JsonLayout::OneLine), "{\"name\":\"caf\xef\xbf\xbd\"}\n");

  std::ostringstream broken;
  // The stream starts in a bad state, so any write to it fails.
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(writeJsonDocument(broken, value, JsonLayout::OneLine), Error);
}

}  // namespace
}  // namespace ostrel::platform
