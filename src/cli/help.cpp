/*
 * Builds help pages from a command tree. `helpText` joins the long or short text, the usage block
 * from `usageText`, and the environment block. `usageText` lists usage lines, available
 * sub-commands and the flag table made by `flagUsages`, which aligns descriptions to the widest
 * flag column. `addHelpFlags` walks the tree as it stands, so commands added after it runs get no
 * help switch.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "cli/flag_value.hpp"

namespace ostrel::cli {

namespace {

std::string trimTrailingWhitespace(const std::string& text) {
  // An empty or all-blank text gives "".
  size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

bool hasAvailableChildren(const Command& cmd) {
  return std::any_of(cmd.children.begin(), cmd.children.end(),
                     [](const auto& c) { return c->available(); });
}

bool hasVisibleFlags(const FlagSet& flags) {
  return std::any_of(flags.all().begin(), flags.all().end(),
                     [](const auto& f) { return !f->hidden; });
}

}  // namespace

std::string flagValueName(FlagType type) {
  switch (type) {
    case FlagType::String:
      return "string";
    case FlagType::Bool:
      // A switch has no placeholder, so its help line shows only its names.
      return "";
    case FlagType::Int:
      return "int";
    case FlagType::StringSlice:
      return "strings";
    case FlagType::IntSlice:
      return "ints";
    case FlagType::IPSlice:
      return "ips";
    case FlagType::StringToString:
      return "name=value";
  }
  return "";
}

void addHelpFlags(Command& cmd) {
  if (cmd.flags.find("help") == nullptr) {
    // The "h" shorthand is given only when no other flag of the command already uses it; otherwise
    // help is long-form only.
    cmd.flags.addBool("help", cmd.flags.findShort('h') == nullptr ? "h" : "", false,
                      "help for " + cmd.name());
  }
  for (auto& child : cmd.children) addHelpFlags(*child);
}

std::string flagUsages(const FlagSet& flags) {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags.all()) {
    if (!f->hidden) sorted.push_back(f.get());
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const Flag* f : sorted) {
    // Long-only flags get six spaces, so their "--" lines up with the "--" after "  -x, ".
    std::string left =
        f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    std::string value = flagValueName(f->type);
    if (!value.empty()) left += " " + value;
    // `width` ends as the widest left column and sets where every description starts, three spaces
    // after it.
    width = std::max(width, left.size());
    std::string right = f->usage;
    if (!f->defaultText.empty()) right += " (default " + f->defaultText + ")";
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  // Extra lines of a multi-line usage text are indented to the description column.
  const std::string continuation = "\n" + std::string(width + 3, ' ');
  for (const auto& [left, right] : lines) {
    std::string description;
    for (char c : right) {
      if (c == '\n') {
        description += continuation;
      } else {
        description += c;
      }
    }
    // For a widest left column of 20, a left part of 12 gets 11 spaces.
    out += left + std::string(width - left.size() + 3, ' ') + description + "\n";
  }
  return out;
}

std::string environmentText(const Command& cmd) {
  size_t width = 0;
  for (const auto& [name, text] : cmd.environment) width = std::max(width, name.size());
  std::string out = "Environment:\n";
  for (const auto& [name, text] : cmd.environment) {
    out += "  " + name + std::string(width - name.size() + 3, ' ') + text + "\n";
  }
  return out;
}

std::string usageText(const Command& cmd) {
  bool children = hasAvailableChildren(cmd);
  std::string out = "Usage:";
  if (cmd.runnable()) out += "\n  " + cmd.useLine();
  if (children) out += "\n  " + cmd.commandPath() + " [command]";
  if (children) {
    // The padding is at least 11 and grows to the longest child name, hidden children included.
    size_t padding = 11;
    for (const auto& child : cmd.children) padding = std::max(padding, child->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* child : cmd.sortedChildren()) {
      // Unavailable children are skipped, except that a child named "help" is listed anyway.
      if (!child->available() && child->name() != "help") continue;
      std::string name = child->name();
      out += "\n  " + name + std::string(padding - name.size(), ' ') + " " + child->shortHelp;
    }
  }
  if (hasVisibleFlags(cmd.flags)) {
    // The table's last line feed is trimmed, because the text that follows supplies its own.
    out += "\n\nFlags:\n" + trimTrailingWhitespace(flagUsages(cmd.flags));
  }
  if (children) {
    out += "\n\nUse \"" + cmd.commandPath() +
           " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string helpText(const Command& cmd) {
  std::string out = trimTrailingWhitespace(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
  // The blank line is added only when there is text before the usage block.
  if (!out.empty()) out += "\n\n";
  // A command that is neither runnable nor has children gets no usage block.
  if (cmd.runnable() || !cmd.children.empty()) out += usageText(cmd);
  // `usageText` ends with a line feed, so this extra one leaves a blank line before the
  // environment block.
  if (!cmd.environment.empty()) out += "\n" + environmentText(cmd);
  return out;
}

}  // namespace ostrel::cli
