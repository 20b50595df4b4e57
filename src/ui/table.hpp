#pragma once
// The plain text table of the listing commands: padded cells joined by " | ", the first row
// being the header.
#include <iosfwd>
#include <string>
#include <vector>

namespace ostrel::ui {

using TableRows = std::vector<std::vector<std::string>>;

enum class Colours { Off, On };

// The number of characters `text` shows: Unicode code points, ANSI colour codes not counted.
size_t displayWidth(const std::string& text);

// `rows` (first row the header, all rows of equal length) as table text: every cell padded on
// the right to its column's width in characters, cells joined by " | ", a line feed after
// each row. With colours the header is light cyan (96), separators grey (90), other cells
// in the default colour (39). Control characters in cells are shown as escapeControlCharacters
// writes them.
std::string renderTable(const TableRows& rows, Colours colours);

// Writes renderTable(rows, colours) to `out` row by row, holding no more than one cell of it at
// a time however wide the columns are; stops after a row whose writing failed (`out` says so).
void printTable(std::ostream& out, const TableRows& rows, Colours colours);

}  // namespace ostrel::ui
