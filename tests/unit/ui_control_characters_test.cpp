/*
 * Checks escapeControlCharacters against a table in which each Case pairs an input with the exact
 * text expected back, and the naming lambda turns Case::name into the test's suffix. The rows show
 * that tab and line feed pass through, other control bytes become \xNN escapes, and non-control
 * bytes, including invalid ones, are kept as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/control_characters.hpp"

using ostrel::ui::escapeControlCharacters;

namespace {

// Becomes part of the generated test name, so it may hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string text;
  std::string shown;
};

class ControlCharacters : public testing::TestWithParam<Case> {};

TEST_P(ControlCharacters, AreShownVisibly) {
  EXPECT_EQ(escapeControlCharacters(GetParam().text), GetParam().shown);
}

// In the truncated and overlong rows only the lead bytes stay raw; the bytes after them are
// escaped, so a broken sequence cannot hide a control byte inside it.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlCharacters,
    testing::Values(Case{"Plain", "my-app v1.0", "my-app v1.0"}, Case{"Empty", "", ""},
                    Case{"TabAndLineFeedKept", "a\tb\nc", "a\tb\nc"},
                    Case{"TitleSequence", "\x1b]0;owned\x07name", "\\x1b]0;owned\\x07name"},
                    Case{"ClearScreen", "\x1b[2Jx", "\\x1b[2Jx"},
                    Case{"CarriageReturnAndBackspace", "ok\rfake\b", "ok\\x0dfake\\x08"},
                    Case{"NulAndUnitSeparator", std::string("a\0b\x1f", 4), "a\\x00b\\x1f"},
                    Case{"Delete", "a\x7f", "a\\x7f"},
                    Case{"EncodedC1",
                         "a\xc2\x9b"
                         "2J\xc2\x80\xc2\x9f",
                         "a\\x9b2J\\x80\\x9f"},
                    Case{"StrayC1Byte",
                         "a\x9b"
                         "2J",
                         "a\\x9b2J"},
                    Case{"LettersBesideC1Kept", "z\xc2\xa0\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80",
                         "z\xc2\xa0\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
                    Case{"InvalidNonControlBytesKept", "caf\xe9 \xff", "caf\xe9 \xff"},
                    Case{"TruncatedSequenceExposesItsC1Byte", "\xe2\x9b", "\xe2\\x9b"},
                    Case{"OverlongFormIsNoCover", "\xe0\x80\x9b", "\xe0\\x80\\x9b"},
                    Case{"BackslashKept", "a\\x1b", "a\\x1b"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
