/*
 * Tests man page generation: roffEscape for plain text, manPages for one roff page per listed
 * command, and the sections of those pages. tree() builds a root with a nested command, a hidden
 * command, the help command and help flags, and info() supplies the header fields and one extra
 * section. pageNamed picks a generated page by its dash-joined name.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/man_page.hpp"

using namespace ostrel::cli;

namespace {

// Every command built by command() gets this handler. Such commands get a synopsis line ending in
// "[flags]", while the root of tree(), which has none, shows only "[command]".
void noop(Command&, const std::vector<std::string>&) {}

std::unique_ptr<Command> command(const std::string& use, const std::string& shortHelp,
                                 const std::string& longHelp = "") {
  auto cmd = std::make_unique<Command>();
  cmd->use = use;
  cmd->shortHelp = shortHelp;
  cmd->longHelp = longHelp;
  cmd->run = noop;
  return cmd;
}

// tool: configure (with a sub-command), publish, a hidden command and the generated help.
std::unique_ptr<Command> tree() {
  auto root = std::make_unique<Command>();
  root->use = "tool";
  root->shortHelp = "The tool.";
  Command& configure = root->addCommand(command(
      "configure", "Configure.", "Configure your account:\n  - host\n  - token\n\n.hidden file"));
  configure.flags.addString("name", "n", "default", "Name of the account");
  configure.addCommand(command("list-accounts", "Lists the accounts."));
  Command& publish = root->addCommand(command("publish --registered-name <NAME>", "Publish."));
  publish.flags.addIntSlice("upgrade", "u", {}, "upgrade number\nrepeatable");
  publish.flags.addBool("secret", "", false, "not shown");
  publish.flags.markHidden("secret");
  // Being hidden, it gets no page and no SEE ALSO entry.
  root->addCommand(command("completion", "Completion scripts.")).hidden = true;
  // Static, so the stream still exists while the returned tree is in use.
  static std::ostringstream helpOutput;  // the help command is listed, never run, here
  addHelpCommand(*root, helpOutput);
  addHelpFlags(*root);
  return root;
}

ManInfo info() {
  // The first three fields fill the .TH line after the name and section: date, source and manual
  // title. The last field holds extra sections, here "Environment" with one HOME entry.
  return {"2026-12-16", "tool v1.2.3", "tool manual", {{"Environment", {{"HOME", "Home."}}}}};
}

const ManPage& pageNamed(const std::vector<ManPage>& pages, const std::string& name) {
  for (const ManPage& page : pages) {
    if (page.name == name) return page;
  }
  // Throwing makes a missing page fail the test instead of returning an unusable reference.
  throw std::runtime_error("no page " + name);
}

}  // namespace

// Dashes become \-, backslashes \e, and single and back quotes become the named glyphs \(aq and
// \(ga. A dot that starts a line, including after a newline, gets \& in front so roff does not
// read it as a request. A dot inside a line stays as it is.
TEST(ManPage, EscapesWhatRoffWouldInterpret) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"--registered-name", "\\-\\-registered\\-name"},
      {"C:\\path", "C:\\epath"},
      {"'venv' or `docker`", "\\(aqvenv\\(aq or \\(gadocker\\(ga"},
      {".ostrel folder", "\\&.ostrel folder"},
      {"a.b\n.c", "a.b\n\\&.c"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(roffEscape(text), expected) << text;
}

// The help command and the hidden completion command get no page. Each nested page directly
// follows its parent, and names join the command path with dashes.
TEST(ManPage, OnePagePerListedCommandInTreeOrder) {
  std::vector<std::string> names;
  for (const ManPage& page : manPages(*tree(), info())) names.push_back(page.name);
  EXPECT_EQ(names, (std::vector<std::string>{"tool", "tool-configure",
                                             "tool-configure-list-accounts", "tool-publish"}));
}

// The .TH name is the page name upper-cased and escaped. Each synopsis form is its own
// bold-command line, separated by .br. Options are sorted with help first, each a .TP with bold
// shorthand and name, an italic type word and the usage with its default. SEE ALSO lists the
// parent and then the children, with a comma after all but the last.
TEST(ManPage, CommandPageHasItsHelpTextsAndFlags) {
  const auto pages = manPages(*tree(), info());
  EXPECT_EQ(pageNamed(pages, "tool-configure").text,
            ".TH \"TOOL\\-CONFIGURE\" 1 \"2026\\-12\\-16\" \"tool v1.2.3\" \"tool manual\"\n"
            ".nh\n.ad l\n"
            ".SH NAME\n"
            "tool\\-configure \\- Configure.\n"
            ".SH SYNOPSIS\n"
            "\\fBtool configure\\fR [flags]\n"
            ".br\n"
            "\\fBtool configure\\fR [command]\n"
            ".SH DESCRIPTION\n"
            "Configure your account:\n"
            ".br\n"
            "  \\- host\n"
            ".br\n"
            "  \\- token\n"
            ".PP\n"
            "\\&.hidden file\n"
            ".SH OPTIONS\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for configure\n"
            ".TP\n"
            "\\fB\\-n\\fR, \\fB\\-\\-name\\fR \\fIstring\\fR\n"
            "Name of the account (default \"default\")\n"
            ".SH SEE ALSO\n"
            ".BR tool (1),\n"
            ".BR tool\\-configure\\-list\\-accounts (1)\n");
}

// The text after the command name in the use string is kept in the synopsis, escaped, before
// "[flags]". A usage with a newline is split by .br.
TEST(ManPage, UsageHintsAndMultiLineFlagTextsAreKept) {
  const std::string text = pageNamed(manPages(*tree(), info()), "tool-publish").text;
  EXPECT_NE(
      text.find(".SH SYNOPSIS\n\\fBtool publish\\fR \\-\\-registered\\-name <NAME> [flags]\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\\fB\\-u\\fR, \\fB\\-\\-upgrade\\fR \\fIints\\fR\nupgrade number\n.br\n"
                      "repeatable\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << "hidden flag documented";
}

// The ManInfo sections appear on the root page only, with upper-cased headings, just before SEE
// ALSO. Each entry is a .TP with a bold name. The root's SEE ALSO lists only its visible children.
TEST(ManPage, ExtraSectionsOnlyOnTheRootPage) {
  const auto pages = manPages(*tree(), info());
  const std::string& root = pageNamed(pages, "tool").text;
  EXPECT_NE(root.find(".SH SYNOPSIS\n\\fBtool\\fR [command]\n"), std::string::npos) << root;
  EXPECT_NE(root.find(".SH ENVIRONMENT\n.TP\n\\fBHOME\\fR\nHome.\n.SH SEE ALSO\n"),
            std::string::npos)
      << root;
  EXPECT_NE(root.find(".BR tool\\-configure (1),\n.BR tool\\-publish (1)\n"), std::string::npos)
      << root;
  EXPECT_EQ(pageNamed(pages, "tool-publish").text.find("ENVIRONMENT"), std::string::npos);
}
