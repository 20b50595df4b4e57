/*
 * Builds man(7) pages from the command tree. manPages walks the tree depth-first through collect,
 * making one page for the root and for each command that documentedChildren keeps. page assembles
 * the header and the NAME, SYNOPSIS, DESCRIPTION, OPTIONS, root-only extra sections and SEE ALSO
 * sections from the command's own fields. Names, help texts and flag descriptions go through
 * roffEscape, and multi-line text goes through roffLines, so their text lines cannot start a roff
 * request.
 */
#include "cli/man_page.hpp"

#include <algorithm>
#include <sstream>

#include "cli/help.hpp"

namespace ostrel::cli {

namespace {

std::string trimTrailingWhitespace(const std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  // find_last_not_of gives npos for an empty or all-blank text, which becomes "".
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line feeds, and a final line feed adds no empty line. Trailing blanks are
  // cut, so a line of spaces counts as empty in roffLines.
  for (std::string line; std::getline(in, line);) lines.push_back(trimTrailingWhitespace(line));
  return lines;
}

// Text whose line breaks are kept: lines joined by .br, blank lines starting a new paragraph.
std::string roffLines(const std::string& text) {
  std::string out;
  bool pendingBreak = false;
  bool pendingParagraph = false;
  for (const std::string& line : splitLines(trimTrailingWhitespace(text))) {
    // Blank lines before the first text set nothing because out is still empty, and a run of blank
    // lines gives one .PP. For example, "a\nb\n\nc" becomes "a\n.br\nb\n.PP\nc\n".
    if (line.empty()) {
      pendingParagraph = !out.empty();
      continue;
    }
    if (pendingParagraph) {
      out += ".PP\n";
    } else if (pendingBreak) {
      out += ".br\n";
    }
    out += roffEscape(line) + "\n";
    pendingBreak = true;
    pendingParagraph = false;
  }
  return out;
}

bool isGeneratedHelp(const Command& cmd) {
  // Only a "help" directly under the root is matched, the one addHelpCommand registers; a command
  // named help deeper down still gets a page.
  return cmd.parent != nullptr && cmd.parent->parent == nullptr && cmd.name() == "help";
}

// The commands that get a page of their own, in the order help lists them.
std::vector<const Command*> documentedChildren(const Command& cmd) {
  std::vector<const Command*> children;
  for (const Command* child : cmd.sortedChildren()) {
    if (child->available() && !isGeneratedHelp(*child)) children.push_back(child);
  }
  return children;
}

std::string pageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  // Spaces of the command path become hyphens, so a page for "a b c" is named "a-b-c".
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A macro argument in double quotes; a double quote inside becomes \(dq.
std::string macroArgument(const std::string& text) {
  std::string escaped;
  // roffEscape leaves double quotes as they are, so they are replaced here after escaping, where
  // they would otherwise end the quoted argument early.
  for (char c : roffEscape(text)) {
    if (c == '"') {
      escaped += "\\(dq";
    } else {
      escaped += c;
    }
  }
  return "\"" + escaped + "\"";
}

std::string bold(const std::string& text) { return "\\fB" + roffEscape(text) + "\\fR"; }

std::string synopsisSection(const Command& cmd) {
  std::string out = ".SH SYNOPSIS\n";
  const std::string path = bold(cmd.commandPath());
  bool first = true;
  // Every synopsis line starts with the bold command path, and lines after the first are separated
  // by .br.
  auto line = [&](const std::string& rest) {
    if (!first) out += ".br\n";
    out += path + (rest.empty() ? "" : " " + roffEscape(rest)) + "\n";
    first = false;
  };
  if (cmd.runnable()) {
    // The usage line starts with the command path; what follows are its argument hints.
    std::string rest = cmd.useLine().substr(cmd.commandPath().size());
    line(rest.empty() ? rest : rest.substr(1));
  }
  if (!documentedChildren(cmd).empty()) line("[command]");
  // A command with neither a handler nor documented children still gets one line holding its bare
  // path.
  if (first) line("");
  return out;
}

std::string optionsSection(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const auto& f : cmd.flags.all()) {
    if (!f->hidden) flags.push_back(f.get());
  }
  if (flags.empty()) return "";
  // Sorted by long name, so the listing order does not depend on the order in which flags were
  // added.
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = ".SH OPTIONS\n";
  for (const Flag* f : flags) {
    // A flag with a shorthand reads "-o, --output"; a value name from flagValueName follows in
    // italics.
    std::string term = f->shorthand.empty() ? "" : bold("-" + f->shorthand) + ", ";
    term += bold("--" + f->name);
    const std::string value = flagValueName(f->type);
    if (!value.empty()) term += " \\fI" + roffEscape(value) + "\\fR";
    std::string description = f->usage;
    // The default is appended before roffLines, so it is escaped with the rest of the description.
    if (!f->defaultText.empty()) description += " (default " + f->defaultText + ")";
    out += ".TP\n" + term + "\n" + roffLines(description);
  }
  return out;
}

std::string extraSection(const ManSection& section) {
  std::string out = ".SH " + upper(section.title) + "\n";
  for (const ManEntry& entry : section.entries) {
    // Entry text, like flag descriptions, keeps its line breaks through roffLines.
    out += ".TP\n" + bold(entry.term) + "\n" + roffLines(entry.text);
  }
  return out;
}

std::string seeAlsoSection(const Command& cmd) {
  std::vector<std::string> names;
  // The parent comes first, then the documented children in help order; the root page lists only
  // children.
  if (cmd.parent != nullptr) names.push_back(pageName(*cmd.parent));
  for (const Command* child : documentedChildren(cmd)) names.push_back(pageName(*child));
  if (names.empty()) return "";
  std::string out = ".SH SEE ALSO\n";
  for (size_t i = 0; i < names.size(); ++i) {
    // .BR sets the name in bold and "(1)" in roman; every entry except the last ends with a comma.
    out += ".BR " + roffEscape(names[i]) + " (1)" + (i + 1 < names.size() ? ",\n" : "\n");
  }
  return out;
}

std::string page(const Command& cmd, const ManInfo& info) {
  const std::string name = pageName(cmd);
  // The .TH arguments are the upper-cased page name, section 1, the date, the source and the
  // manual name, each quoted by macroArgument.
  std::string out = ".TH " + macroArgument(upper(name)) + " 1 " + macroArgument(info.date) + " " +
                    macroArgument(info.source) + " " + macroArgument(info.manual) + "\n";
  // Left-aligned and without hyphenation, so that options and paths are printed whole.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + roffEscape(name) + " \\- " + roffEscape(cmd.shortHelp) + "\n";
  out += synopsisSection(cmd);
  // A command without long help describes itself with its short help.
  out += ".SH DESCRIPTION\n" + roffLines(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
  out += optionsSection(cmd);
  if (cmd.parent == nullptr) {
    for (const ManSection& section : info.rootSections) out += extraSection(section);
  }
  return out + seeAlsoSection(cmd);
}

void collect(const Command& cmd, const ManInfo& info, std::vector<ManPage>& pages) {
  pages.push_back({pageName(cmd), page(cmd, info)});
  // Pre-order: each page comes before the pages of its children, which follow in sortedChildren
  // order.
  for (const Command* child : documentedChildren(cmd)) collect(*child, info, pages);
}

}  // namespace

std::string roffEscape(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // Only a '.' at the very start or after a line feed gets the zero-width \&; a leading quote is
    // already replaced by \(aq below.
    if (lineStart && c == '.') out += "\\&";
    lineStart = c == '\n';
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<ManPage> manPages(const Command& root, const ManInfo& info) {
  std::vector<ManPage> pages;
  // The root always gets a page, whatever its available() or hidden state.
  collect(root, info, pages);
  return pages;
}

}  // namespace ostrel::cli
