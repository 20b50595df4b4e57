/*
 * Tests renderTable, printTable and displayWidth. Columns are padded to their widest cell counted
 * in characters, and cells are joined with " | ". Control characters are escaped before widths are
 * measured. printTable writes one piece at a time, which a byte-counting stream buffer checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <streambuf>
#include <string>

#include "ui/table.hpp"

using namespace ostrel::ui;

// The widest cell in the first column is "zürich" at 6 characters; "日本" counts as 2 and is padded
// with 4 spaces, then the separator adds one more.
TEST(Table, PadsEveryCellByCharactersAndJoinsWithBars) {
  TableRows rows = {
      {"Name", "Full name", "Status"}, {"zürich", "a.zürich", "published"}, {"日本", "b", ""}};
  EXPECT_EQ(renderTable(rows, Colours::Off),
            "Name   | Full name | Status   \n"
            "zürich | a.zürich  | published\n"
            "日本     | b         |          \n");
}

TEST(Table, HeaderOnlyAndColours) {
  EXPECT_EQ(renderTable({{"Tag", "Status"}}, Colours::Off), "Tag | Status\n");
  // Every padded cell and every separator gets its own colour code and reset, and padding stays
  // inside the codes: the empty cell becomes one space, the width of "B".
  EXPECT_EQ(renderTable({{"A", "B"}, {"xy", ""}}, Colours::On),
            "\x1b[96mA \x1b[0m\x1b[90m | \x1b[0m\x1b[96mB\x1b[0m\n"
            "\x1b[39mxy\x1b[0m\x1b[90m | \x1b[0m\x1b[39m \x1b[0m\n");
}

TEST(Table, WidthIgnoresColourCodes) {
  EXPECT_EQ(displayWidth("\x1b[96mabc\x1b[0m"), 3u);
  EXPECT_EQ(displayWidth("ünï €"), 5u);
  EXPECT_EQ(displayWidth(""), 0u);
}

// The first column is 8 wide because "\x1b[2Jx" is measured in its escaped form, which is 8
// characters long.
TEST(Table, ControlCharactersInCellsAreShownAndCountedAsShown) {
  EXPECT_EQ(renderTable({{"Name", "Status"}, {"\x1b[2Jx", "ok\r"}}, Colours::Off),
            "Name     | Status\n"
            "\\x1b[2Jx | ok\\x0d\n");
}

namespace {

// Keeps the count of bytes written and the longest single write.
class CountingBuffer : public std::streambuf {
 public:
  size_t total = 0;
  size_t longestWrite = 0;

 protected:
  // The bytes are not stored; only the count of each call matters, so overflow can pass nullptr.
  std::streamsize xsputn(const char*, std::streamsize count) override {
    total += static_cast<size_t>(count);
    longestWrite = std::max(longestWrite, static_cast<size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(nullptr, 1);
    return c;
  }
};

}  // namespace

// One wide cell widens its column for every row; the table, far longer than its cells, is
// written a cell at a time and never held whole.
TEST(Table, AWideColumnIsWrittenRowByRow) {
  const std::string wide(64 * 1024, 'w');
  TableRows rows = {{"Name", "Status"}, {wide, "ok"}};
  for (int i = 0; i < 200; ++i) rows.push_back({"n" + std::to_string(i), "ok"});
  CountingBuffer buffer;
  std::ostream out(&buffer);
  printTable(out, rows, Colours::On);
  // Each row is one line of the same length: the wide cell with no padding, the other first-column
  // cells padded to the wide cell's size, colour codes of equal length, and the second column
  // padded to "Status".
  const size_t line =
      wide.size() + std::string("\x1b[39m\x1b[0m\x1b[90m | \x1b[0m\x1b[39mStatus\x1b[0m\n").size();
  EXPECT_EQ(buffer.total, rows.size() * line);
  // No single write is longer than the widest cell, so neither a whole row nor the whole table was
  // built before being written.
  EXPECT_LE(buffer.longestWrite, wide.size());
}
