#include <gtest/gtest.h>

#include "ui/table.hpp"

using namespace ostrel::ui;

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
  EXPECT_EQ(renderTable({{"A", "B"}, {"xy", ""}}, Colours::On),
            "\x1b[96mA \x1b[0m\x1b[90m | \x1b[0m\x1b[96mB\x1b[0m\n"
            "\x1b[39mxy\x1b[0m\x1b[90m | \x1b[0m\x1b[39m \x1b[0m\n");
}

TEST(Table, WidthIgnoresColourCodes) {
  EXPECT_EQ(displayWidth("\x1b[96mabc\x1b[0m"), 3u);
  EXPECT_EQ(displayWidth("ünï €"), 5u);
  EXPECT_EQ(displayWidth(""), 0u);
}

TEST(Table, ControlCharactersInCellsAreShownAndCountedAsShown) {
  EXPECT_EQ(renderTable({{"Name", "Status"}, {"\x1b[2Jx", "ok\r"}}, Colours::Off),
            "Name     | Status\n"
            "\\x1b[2Jx | ok\\x0d\n");
}
