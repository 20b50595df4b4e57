/*
 * Checks the exact text helpText builds for a command with flags and for a parent with children.
 * In both tests, addHelpFlags is called on the root after the children are added, and each page
 * then lists a "-h, --help" row naming its own command.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"

using namespace ostrel::cli;

namespace {

// A "run" command with one flag of each kind, a flag usage of two lines and a hidden flag.
std::unique_ptr<Command> commandWithFlags() {
  auto cmd = std::make_unique<Command>();
  cmd->use = "run";
  cmd->shortHelp = "Run a command.";
  // On the page, the trailing spaces and the final newline of this text are gone.
  cmd->longHelp = "Run a given command.\nUse two dashes.  \n";
  cmd->run = [](Command&, const std::vector<std::string>&) {};
  cmd->flags.addString("app-dir", "", ".", "Path to the app");
  cmd->flags.addStringToString("env", "e", {}, "Additional environment variables (e.g. `FOO=foo`)");
  cmd->flags.addInt("max-memory", "", 500, "Memory limit");
  cmd->flags.addBool("echo-command", "", false, "Only echo command");
  cmd->flags.addIPSlice("dns", "", {"1.1.1.1"}, "DNS servers");
  // The second line of this usage is printed on its own line, indented to the usage column.
  cmd->flags.addIntSlice("upgrade", "u", {}, "upgrade number\nrepeatable");
  cmd->flags.addBool("secret", "", false, "not shown");
  cmd->flags.markHidden("secret");
  return cmd;
}

}  // namespace

// Flags are sorted by name, help included. Each row has the shorthand or blank padding, the long
// name, and a type word (string, ips, name=value, int, ints, none for booleans). Usages start in
// one column, two spaces past the longest flag part. A default is appended only for non-empty,
// non-false values, with strings in quotes and lists in brackets.
TEST(Help, CommandPageShowsLongTextUsageAndSortedFlagsWithDefaults) {
  auto root = std::make_unique<Command>();
  root->use = "tool";
  Command& run = root->addCommand(commandWithFlags());
  addHelpFlags(*root);
  EXPECT_EQ(helpText(run),
            "Run a given command.\n"
            "Use two dashes.\n"
            "\n"
            "Usage:\n"
            "  tool run [flags]\n"
            "\n"
            "Flags:\n"
            "      --app-dir string   Path to the app (default \".\")\n"
            "      --dns ips          DNS servers (default [1.1.1.1])\n"
            "      --echo-command     Only echo command\n"
            "  -e, --env name=value   Additional environment variables (e.g. `FOO=foo`)\n"
            "  -h, --help             help for run\n"
            "      --max-memory int   Memory limit (default 500)\n"
            "  -u, --upgrade ints     upgrade number\n"
            "                         repeatable\n");
}

// Children are listed alphabetically by the first word of their use text, without the trailing
// "<X>", and the hidden one is left out. Names are padded to the longest listed name plus one
// space. The root has no handler, so its usage line shows only "[command]".
TEST(Help, ParentPageListsAvailableChildrenAlphabeticallyAndHidesHiddenOnes) {
  auto root = std::make_unique<Command>();
  root->use = "tool";
  root->shortHelp = "The tool";
  for (const char* name : {"zeta", "alpha", "secret", "check-system"}) {
    auto child = std::make_unique<Command>();
    child->use = std::string(name) + " <X>";
    child->shortHelp = std::string("About ") + name + ".";
    child->run = [](Command&, const std::vector<std::string>&) {};
    child->hidden = std::string(name) == "secret";
    root->addCommand(std::move(child));
  }
  addHelpFlags(*root);
  EXPECT_EQ(helpText(*root),
            "The tool\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  alpha        About alpha.\n"
            "  check-system About check-system.\n"
            "  zeta         About zeta.\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}
