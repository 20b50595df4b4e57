/*
 * Tests shell completion on the small command tree built by `Tree`. `completeCommandLine` takes
 * the words typed up to the cursor, the last one being completed and possibly empty. It returns
 * candidates and a flag telling the shell to fall back to file names. `completionReply` prints
 * these as "value\tdescription" lines ending in ":none" or ":files", and the hidden "__complete"
 * command routes a command line there. The generated bash, zsh and fish scripts are searched for
 * their call back into the program. A last test checks that a switch with an action runs it
 * instead of printing help.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/parser.hpp"

using namespace ostrel::cli;

namespace {

// Builds a command whose run action does nothing.
std::unique_ptr<Command> command(const std::string& use, const std::string& shortHelp) {
  auto cmd = std::make_unique<Command>();
  cmd->use = use;
  cmd->shortHelp = shortHelp;
  cmd->run = [](Command&, const std::vector<std::string>&) {};
  return cmd;
}

// A tree shaped like the client's: a group with sub-commands, flags with known values, a command
// with one argument, a hidden command, and the help and completion commands.
struct Tree {
  // The root's name "tool" appears in the generated script names checked below.
  std::unique_ptr<Command> root = std::make_unique<Command>();
  // Receives what the help and completion commands print; the "__complete" test reads it.
  std::ostringstream out;

  Tree() {
    root->use = "tool";
    Command& configure = root->addCommand(command("configure", "Configure an account."));
    configure.flags.addString("name", "", "default", "Account name");
    // The third candidate's value holds a tab, which would split a reply line; the cases expect it
    // never to be offered.
    configure.flags.find("name")->completion = {
        .candidates =
            [](const std::vector<std::string>&) {
              return std::vector<Candidate>{
                  {"default", "dev.example.org"}, {"work", "work.example.org"}, {"bad\tname", ""}};
            },
        .fileNames = false};
    // configure takes no argument values, so after its flags only its sub-command is offered,
    // without file names.
    configure.argumentCompletion = ValueCompletion::nothing();
    configure.addCommand(command("switch-account", "Switch accounts.")).argumentCompletion =
        ValueCompletion::nothing();
    Command& create = root->addCommand(command("create-app <NAME>", "Create an app."));
    // With exactly one argument, the first position completes file names and any later one offers
    // nothing, as the "" and "my-app" cases show.
    create.args = ArgRule::exactly(1);
    create.flags.addString("app-type", "", "simple", "Type of app");
    create.flags.find("app-type")->completion = {
        .candidates =
            [](const std::vector<std::string>&) {
              return std::vector<Candidate>{{"simple", ""}, {"tree", ""}};
            },
        .fileNames = false};
    // Only the first line of this two-line text appears in the reply, as the "--d" case shows.
    create.flags.addBool("demo", "", false, "A demo app\nwith comments");
    Command& run = root->addCommand(command("run", "Run a command."));
    // -e has no declared candidates, so its value falls back to file names, as does a combined
    // "-ae" ending in e.
    run.flags.addStringToString("env", "e", {}, "Variables");
    run.flags.addBool("apply", "a", false, "Apply");
    run.flags.addString("app-dir", "", ".", "App folder");
    // A hidden command is offered neither at the top nor after help, but the words below it still
    // complete.
    root->addCommand(command("secret", "Hidden.")).hidden = true;
    addHelpCommand(*root, out);
    addCompletionCommand(*root, out);
    // Gives every command --help and -h, which is why they appear among the flag candidates.
    addHelpFlags(*root);
  }
};

std::vector<std::string> values(const Completions& completions) {
  std::vector<std::string> result;
  for (const Candidate& c : completions.candidates) result.push_back(c.value);
  return result;
}

// One case: the words up to the cursor, the expected candidate values in order, and whether file
// names are the fallback.
struct Case {
  std::vector<std::string> words;
  std::vector<std::string> expected;
  bool fileNames;
};

}  // namespace

// "compl" finds nothing because the completion command is hidden, and "--" ends the flags, so "-"
// after it is an argument. A bool flag given "=" with an empty value offers no candidates and
// falls back to file names.
TEST(Completion, OffersWhatTheWordsBeforeTheCursorLeadTo) {
  Tree tree;
  const std::vector<Case> cases = {
      // Commands: visible ones only, by prefix.
      {{""}, {"configure", "create-app", "help", "run"}, false},
      {{"c"}, {"configure", "create-app"}, false},
      {{"compl"}, {}, false},
      {{"configure", ""}, {"switch-account"}, false},
      {{"configure", "zz"}, {}, false},
      {{"configure", "switch-account", ""}, {}, false},
      // Hidden commands still complete below themselves.
      {{"completion", ""}, {"bash", "fish", "zsh"}, false},
      {{"completion", "bash", ""}, {}, false},
      // Flags of the command reached, long and short forms.
      {{"configure", "--"}, {"--help", "--name"}, false},
      {{"run", "-"}, {"--app-dir", "--apply", "-a", "--env", "-e", "--help", "-h"}, false},
      // Values: declared ones, after the flag or after "=", never a value that breaks a line.
      {{"configure", "--name", ""}, {"default", "work"}, false},
      {{"configure", "--name", "w"}, {"work"}, false},
      {{"configure", "--name="}, {"--name=default", "--name=work"}, false},
      {{"configure", "--name=d"}, {"--name=default"}, false},
      {{"configure", "--name", "x", ""}, {"switch-account"}, false},
      {{"create-app", "--app-type", ""}, {"simple", "tree"}, false},
      {{"create-app", "--demo", "--app-type", "t"}, {"tree"}, false},
      {{"create-app", "--demo=", ""}, {}, true},
      // A value without declared candidates, and arguments: file names.
      {{"run", "--app-dir", ""}, {}, true},
      {{"run", "-ae", ""}, {}, true},
      {{"run", "-e", "A=1", ""}, {}, true},
      {{"run", "--", "-"}, {}, true},
      {{"create-app", ""}, {}, true},
      {{"create-app", "my-app", ""}, {}, false},
      // help: the commands that the words typed after it lead to.
      {{"help", ""}, {"configure", "create-app", "help", "run"}, false},
      {{"help", "configure", ""}, {"switch-account"}, false},
      {{"help", "configure", "switch-account", ""}, {}, false},
      {{"help", "secret", ""}, {}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    // Brackets make an empty word visible as "[]" in a failure message.
    for (const std::string& w : c.words) line += "[" + w + "]";
    Completions got = completeCommandLine(*tree.root, c.words);
    EXPECT_EQ(values(got), c.expected) << line;
    EXPECT_EQ(got.fileNames, c.fileNames) << line;
  }
}

// Descriptions follow a tab on the same line. "--d" matches only --demo, not --help. With no
// candidates, the reply is the fallback line alone.
TEST(Completion, ReplyHasOneLinePerCandidateThenTheFallback) {
  Tree tree;
  EXPECT_EQ(completionReply(completeCommandLine(*tree.root, {"configure", "--name", ""})),
            "default\tdev.example.org\nwork\twork.example.org\n:none\n");
  EXPECT_EQ(completionReply(completeCommandLine(*tree.root, {"create-app", "--d"})),
            "--demo\tA demo app\n:none\n");
  EXPECT_EQ(completionReply(completeCommandLine(*tree.root, {"run", "--app-dir", ""})), ":files\n");
}

// "--help" is taken as the value of --name rather than acted on, and "w" is then an argument of
// configure, which completes nothing, so only ":none" is printed.
TEST(Completion, HiddenCommandAnswersWithoutParsingTheWords) {
  Tree tree;
  executeCommandLine(*tree.root, {"__complete", "configure", "--name", "--help", "w"}, tree.out);
  EXPECT_EQ(tree.out.str(), ":none\n");
  tree.out.str("");
  executeCommandLine(*tree.root, {"__complete", "configure", "--na"}, tree.out);
  EXPECT_EQ(tree.out.str(), "--name\tAccount name\n:none\n");
  // Only a first word "__complete" marks a request; an empty command line is none.
  EXPECT_TRUE(isCompletionRequest({"__complete", "x"}));
  EXPECT_FALSE(isCompletionRequest({"help", "__complete"}));
  EXPECT_FALSE(isCompletionRequest({}));
}

// The bash script calls back through "$program", the name as typed, and is registered with "-o
// default".
TEST(Completion, ScriptsAskTheProgramThatWasTyped) {
  Tree tree;
  EXPECT_NE(bashCompletion(*tree.root).find("\"$program\" __complete \"${words[@]}\""),
            std::string::npos);
  EXPECT_NE(bashCompletion(*tree.root).find("complete -o default -F _tool tool\n"),
            std::string::npos);
  // Autoloaded from the file _tool, the function is named as the file.
  const std::string zsh = zshCompletion(*tree.root);
  EXPECT_EQ(zsh.rfind("#compdef tool\n", 0), 0u);
  EXPECT_NE(zsh.find("if [ \"$funcstack[1]\" = \"_tool\" ]; then\n  _tool \"$@\"\n"),
            std::string::npos);
  EXPECT_NE(fishCompletion(*tree.root).find("complete -c tool -f -a '(__tool_complete)'"),
            std::string::npos);
}

// Alone, the hidden --version switch runs its action and prints nothing. Together with --help, the
// help wins, and the action is not run again, so `printed` stays 1.
TEST(Parser, SwitchWithAnActionRunsItInsteadOfTheHelp) {
  Tree tree;
  int printed = 0;
  tree.root->flags.addBool("version", "", false, "Version");
  tree.root->flags.markHidden("version");
  tree.root->flags.find("version")->action = [&printed] { ++printed; };
  std::ostringstream out;
  executeCommandLine(*tree.root, {"--version"}, out);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(out.str(), "");
  executeCommandLine(*tree.root, {"--version", "--help"}, out);
  EXPECT_EQ(printed, 1);
  EXPECT_NE(out.str().find("Usage:\n  tool [command]\n"), std::string::npos);
  // The hidden flag is left out of the help text.
  EXPECT_EQ(out.str().find("version"), std::string::npos);
}
