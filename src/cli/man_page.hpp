#pragma once
// Manual pages in roff (man(7)) built from the command tree: one page per visible command, made
// of the same usage lines, help texts and flag descriptions that its --help page prints.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace ostrel::cli {

// One entry of an extra section: a term (a variable, a path) and its explanation.
struct ManEntry {
  std::string term;
  std::string text;
};

// A section printed on the root command's page only, after OPTIONS (ENVIRONMENT, FILES).
struct ManSection {
  std::string title;
  std::vector<ManEntry> entries;
};

// Facts shared by every page: `date` and `source` go into the footer, `manual` into the header;
// `rootSections` are added to the page of the root command.
struct ManInfo {
  std::string date;
  std::string source;
  std::string manual;
  std::vector<ManSection> rootSections;
};

// One page: `name` is the command path joined with "-" (e.g. "ostrel-cli-configure-list-accounts"),
// `text` the roff source of section 1.
struct ManPage {
  std::string name;
  std::string text;
};

// Escapes `text` for roff: backslashes, hyphens (as \-, so options copy as ASCII), quotes, and a
// leading control character. The result is one or more text lines without a final line feed.
std::string roffEscape(const std::string& text);

// The pages of `root` and of every command below it that help lists (hidden commands and the
// generated "help" command left out), in tree order, the root first.
std::vector<ManPage> manPages(const Command& root, const ManInfo& info);

}  // namespace ostrel::cli
