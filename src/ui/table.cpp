#include "ui/table.hpp"

#include <algorithm>
#include <ostream>

#include "ui/control_characters.hpp"
#include "ui/terminal.hpp"

namespace ostrel::ui {

namespace {

const char* const reset = "\x1b[0m";

std::string coloured(const std::string& text, const char* code, Colours colours) {
  return colours == Colours::On ? std::string(code) + text + reset : text;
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

std::string renderTable(const TableRows& rawRows, Colours colours) {
  // Cells hold the platform's texts: their control characters are made visible before the
  // widths are taken, so the columns line up with what the terminal shows.
  TableRows rows = rawRows;
  for (auto& row : rows) {
    for (std::string& cell : row) cell = escapeControlCharacters(cell);
  }
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], displayWidth(row[i]));
  }
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    const char* cellColour = r == 0 ? "\x1b[96m" : "\x1b[39m";
    for (size_t i = 0; i < rows[r].size(); ++i) {
      if (i > 0) out += coloured(" | ", "\x1b[90m", colours);
      const std::string& cell = rows[r][i];
      out += coloured(cell + std::string(widths[i] - displayWidth(cell), ' '), cellColour, colours);
    }
    out += "\n";
  }
  return out;
}

void printTable(std::ostream& out, const TableRows& rows, Colours colours) {
  out << renderTable(rows, colours);
}

}  // namespace ostrel::ui
