#include "ui/table.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "ui/control_characters.hpp"
#include "ui/terminal.hpp"

namespace ostrel::ui {

namespace {

const char* const reset = "\x1b[0m";

// The widest cell of each column, as the terminal shows the cells.
std::vector<size_t> columnWidths(const TableRows& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(escapeControlCharacters(row[i])));
    }
  }
  return widths;
}

// A column as wide as its widest cell pads every other cell to that width: the padding is
// written in pieces, so that one very wide cell costs no row-sized text per row.
void writeBlanks(std::ostream& out, size_t count) {
  static const std::string blanks(4096, ' ');
  while (count > 0) {
    const size_t piece = std::min(count, blanks.size());
    out.write(blanks.data(), static_cast<std::streamsize>(piece));
    count -= piece;
  }
}

void writeRow(std::ostream& out, const std::vector<std::string>& row,
              const std::vector<size_t>& widths, const char* cellColour, Colours colours) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out << (colours == Colours::On ? "\x1b[90m | \x1b[0m" : " | ");
    const std::string cell = escapeControlCharacters(row[i]);
    if (colours == Colours::On) out << cellColour;
    out << cell;
    writeBlanks(out, widths[i] - displayWidth(cell));
    if (colours == Colours::On) out << reset;
  }
  out << '\n';
}

}  // namespace

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      // Skip a control sequence: ESC [ parameters final-byte.
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++width;  // count lead bytes only
  }
  return width;
}

std::string renderTable(const TableRows& rows, Colours colours) {
  std::ostringstream out;
  printTable(out, rows, colours);
  return out.str();
}

void printTable(std::ostream& out, const TableRows& rows, Colours colours) {
  // Cells hold the platform's texts: their control characters are made visible before the
  // widths are taken, so the columns line up with what the terminal shows.
  const std::vector<size_t> widths = columnWidths(rows);
  for (size_t r = 0; r < rows.size() && out; ++r) {
    writeRow(out, rows[r], widths, r == 0 ? "\x1b[96m" : "\x1b[39m", colours);
  }
}

}  // namespace ostrel::ui
