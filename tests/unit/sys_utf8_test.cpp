/*
 * Checks the UTF-8 validator against well-formed and malformed byte sequences, and checks the
 * sequence length read at each lead byte.
 */
#include <gtest/gtest.h>

#include "sys/utf8.hpp"

namespace {

TEST(Utf8, WellFormedTextIsAcceptedAndMalformedRefused) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // 2-, 3- and 4-byte sequences
      {"\x80", false},                                      // stray continuation byte
      {"\xC0\xAF", false},                                  // overlong '/'
      {"\xE0\x80\xAF", false},                              // overlong, 3 bytes
      {"\xED\xA0\x80", false},                              // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
      {"\xE2\x82", false},                                  // cut short
  };
  for (const Case& c : cases) {
    // Printing the text names the failing case.
    EXPECT_EQ(ostrel::sys::isValidUtf8(c.text), c.valid) << c.text;
  }
}

TEST(Utf8, SequenceLengthOfEachLeadByte) {
  // Characters of one to four bytes start at offsets 0, 1, 3 and 6. Offset 2 falls inside the
  // two-byte sequence, so the byte there is a continuation and its length reads as 0.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(ostrel::sys::utf8SequenceLength(text, 0), 1u);
  EXPECT_EQ(ostrel::sys::utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(ostrel::sys::utf8SequenceLength(text, 3), 3u);
  EXPECT_EQ(ostrel::sys::utf8SequenceLength(text, 6), 4u);
  EXPECT_EQ(ostrel::sys::utf8SequenceLength(text, 2), 0u);  // a continuation byte
}

}  // namespace
