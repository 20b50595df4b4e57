/*
 * Tests command-line parsing and execution: every flag syntax, positional arguments and their
 * rules, usage errors and their messages, help handling, switchRequested's scan of raw words,
 * flags bound to caller fields, and parsing apart from running. Tree builds a root "tool" with
 * "start", "describe" and a help command. Its handlers record the command name and arguments, so
 * an empty ran means no handler ran. run goes through executeCommandLine and returns what it
 * wrote, and failure returns the UsageError that was thrown.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/parser.hpp"

using namespace ostrel::cli;

namespace {

// A small tree with the flag kinds the commands use; records the handler's call.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  // Point into the tree owned by root, taken from the references addCommand returns, so they are
  // valid only while root lives.
  Command* start = nullptr;
  Command* describe = nullptr;
  std::vector<std::string> received;
  std::string ran;
  std::ostringstream helpOut;  // what the help command prints

  Tree() {
    root->use = "tool";
    root->shortHelp = "A tool";
    auto s = std::make_unique<Command>();
    s->use = "start";
    s->shortHelp = "Start it.";
    // Zero or one positional is accepted here. Describe's exactly(1) needs one.
    s->args = ArgRule::atMost(1);
    s->flags.addString("app-dir", "", ".", "Path to the app");
    s->flags.addIPSlice("dns", "", {}, "Custom DNS servers (e.g. `1.1.1.1`)");
    s->flags.addStringToString("env", "e", {}, "Additional environment variables");
    s->flags.addStringSlice("volume", "v", {}, "Volumes");
    // The first value given replaces this {7} rather than adding to it.
    s->flags.addIntSlice("upgrade", "u", {7}, "upgrade number");
    s->flags.addBool("apply", "a", false, "apply");
    s->flags.addBool("keep", "k", true, "keep");
    s->flags.addInt("max-memory", "", 500, "Memory limit");
    // The handler captures this and writes into this Tree, so a copy of a Tree would still record
    // into the original.
    s->run = [this](Command& c, const std::vector<std::string>& args) {
      ran = c.name();
      received = args;
    };
    start = &root->addCommand(std::move(s));
    auto d = std::make_unique<Command>();
    d->use = "describe <NAME>";
    d->shortHelp = "Describe it.";
    d->args = ArgRule::exactly(1);
    d->run = [this](Command& c, const std::vector<std::string>& args) {
      ran = c.name();
      received = args;
    };
    describe = &root->addCommand(std::move(d));
    // Help command output goes to helpOut, not to the stream run passes, so tests can compare the
    // two.
    addHelpCommand(*root, helpOut);
  }

  std::string run(const std::vector<std::string>& args) {
    std::ostringstream out;
    executeCommandLine(*root, args, out);
    return out.str();
  }

  // If nothing is thrown, it records a test failure and returns a BadUsage error for the root with
  // an empty message, so the calling test can go on.
  UsageError failure(const std::vector<std::string>& args) {
    try {
      run(args);
    } catch (const UsageError& e) {
      return e;
    }
    ADD_FAILURE() << "no usage error";
    return UsageError(UsageError::Kind::BadUsage, *root, "");
  }
};

}  // namespace

// Flags and positionals interleave freely, with "app" the only positional. Values come as the next
// word, after "=", or joined to a shorthand. "-ak=false" groups two boolean shorthands, and the
// last one takes "=false". The map flag merges across uses with the later A winning, slice flags
// collect values across uses, and IP entries are canonicalised.
TEST(Parser, ReadsEveryFlagKindMixedWithPositionals) {
  Tree t;
  t.run({"start",
         "-e",
         "A=1",
         "app",
         "--env=B=x,y",
         "--dns",
         "1.1.1.1,::ffff:8.8.8.8",
         "--dns=2001:DB8::1",
         "-v",
         "/a:/b",
         "-v/c:/d,/e:/f",
         "-u",
         "1",
         "--upgrade=2,3",
         "-ak=false",
         "--max-memory=-1",
         "--app-dir",
         "--weird",
         "-e",
         "A=2"});
  const FlagSet& f = t.start->flags;
  EXPECT_EQ(t.ran, "start");
  EXPECT_EQ(t.received, (std::vector<std::string>{"app"}));
  // "--env=B=x,y" has one "=" after the flag's own, so its commas stay in the value.
  EXPECT_EQ(f.getStringToString("env"),
            (std::map<std::string, std::string>{{"A", "2"}, {"B", "x,y"}}));
  EXPECT_EQ(f.getIPSlice("dns"), (std::vector<std::string>{"1.1.1.1", "8.8.8.8", "2001:db8::1"}));
  EXPECT_EQ(f.getStringSlice("volume"), (std::vector<std::string>{"/a:/b", "/c:/d", "/e:/f"}));
  EXPECT_EQ(f.getIntSlice("upgrade"), (std::vector<int64_t>{1, 2, 3}));  // default replaced
  EXPECT_TRUE(f.getBool("apply"));
  EXPECT_FALSE(f.getBool("keep"));
  EXPECT_EQ(f.getInt("max-memory"), -1);
  EXPECT_EQ(f.getString("app-dir"), "--weird");  // a value may start with a dash
  EXPECT_TRUE(f.changed("env"));
}

// After "--", every word is positional, even one that looks like a flag. Flags not given keep
// their registered defaults and are not marked changed. Reading a flag as the wrong type, or one
// that does not exist, throws ostrel::Error.
TEST(Parser, DefaultsStayUntilGivenAndDoubleDashEndsFlags) {
  Tree t;
  t.run({"start", "--", "--env"});
  EXPECT_EQ(t.received, (std::vector<std::string>{"--env"}));
  const FlagSet& f = t.start->flags;
  EXPECT_FALSE(f.getBool("apply"));
  EXPECT_EQ(f.getIntSlice("upgrade"), (std::vector<int64_t>{7}));
  EXPECT_EQ(f.getString("app-dir"), ".");
  EXPECT_EQ(f.getInt("max-memory"), 500);
  EXPECT_FALSE(f.changed("env"));
  EXPECT_THROW(f.getInt("app-dir"), ostrel::Error);
  EXPECT_THROW(f.getBool("nope"), ostrel::Error);
}

// A bad value's message names the flag as it appears in help ("-e, --env" when it has a shorthand)
// and appends the parser's own reason. An unknown command is reported before any bad flag after
// it, and a suggestion is added only when a close name exists. With no command word, flags are
// checked against the root.
TEST(Parser, RefusesBadCommandLinesWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    UsageError::Kind kind;
  } cases[] = {
      {{"describe"}, "accepts 1 arg(s), received 0", UsageError::Kind::BadUsage},
      {{"describe", "a", "b"}, "accepts 1 arg(s), received 2", UsageError::Kind::BadUsage},
      {{"start", "a", "b"}, "accepts at most 1 arg(s), received 2", UsageError::Kind::BadUsage},
      {{"start", "--bogus"}, "unknown flag: --bogus", UsageError::Kind::BadUsage},
      {{"start", "-x"}, "unknown shorthand flag: 'x' in -x", UsageError::Kind::BadUsage},
      {{"start", "-ax"}, "unknown shorthand flag: 'x' in -ax", UsageError::Kind::BadUsage},
      {{"start", "--env"}, "flag needs an argument: --env", UsageError::Kind::BadUsage},
      {{"start", "-e"}, "flag needs an argument: 'e' in -e", UsageError::Kind::BadUsage},
      {{"start", "-e", "FOO"},
       "invalid argument \"FOO\" for \"-e, --env\" flag: FOO must be formatted as key=value",
       UsageError::Kind::BadUsage},
      {{"start", "--dns", "1.1.1"},
       "invalid argument \"1.1.1\" for \"--dns\" flag: invalid string being converted to IP "
       "address: 1.1.1",
       UsageError::Kind::BadUsage},
      {{"start", "--max-memory=lots"},
       "invalid argument \"lots\" for \"--max-memory\" flag: not a whole number",
       UsageError::Kind::BadUsage},
      {{"start", "--apply=maybe"},
       "invalid argument \"maybe\" for \"-a, --apply\" flag: not a boolean value (use true or "
       "false)",
       UsageError::Kind::BadUsage},
      {{"strat"},
       "unknown command \"strat\" for \"tool\"\n\nDid you mean this?\n\tstart\n",
       UsageError::Kind::UnknownCommand},
      {{"zzz", "--bogus"},
       "unknown command \"zzz\" for \"tool\"",
       UsageError::Kind::UnknownCommand},
      {{"--bogus"}, "unknown flag: --bogus", UsageError::Kind::BadUsage},
  };
  // A fresh Tree per case, so flag values and ran from one case cannot reach the next.
  for (const auto& c : cases) {
    Tree t;
    UsageError e = t.failure(c.args);
    EXPECT_EQ(e.what(), c.message) << c.args[0];
    EXPECT_EQ(e.kind, c.kind) << c.message;
    EXPECT_EQ(t.ran, "") << c.message;
  }
}

// A prefix ("desc" of "describe") and a misspelling in other case ("HLEP") both get a suggestion.
// A name far from all commands gets no "Did you mean" block at all.
TEST(Parser, SuggestsCloseAndPrefixedCommandNames) {
  Tree t;
  EXPECT_NE(std::string(t.failure({"desc"}).what()).find("\tdescribe\n"), std::string::npos);
  EXPECT_NE(std::string(t.failure({"HLEP"}).what()).find("\thelp\n"), std::string::npos);
  EXPECT_EQ(std::string(t.failure({"xyzzy"}).what()).find("Did you mean"), std::string::npos);
}

// A BadUsage error is followed by the failing command's usage and flags sections. An
// UnknownCommand error is followed instead by a hint to run the root's --help.
TEST(Parser, ReportsUsageErrorsOnTheErrorStream) {
  Tree t;
  std::ostringstream err;
  reportUsageError(t.failure({"describe"}), err);
  EXPECT_EQ(err.str(),
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  tool describe <NAME> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for describe\n"
            "\n");
  std::ostringstream unknown;
  reportUsageError(t.failure({"nope"}), unknown);
  EXPECT_EQ(unknown.str(),
            "Error: unknown command \"nope\" for \"tool\"\nRun 'tool --help' for usage.\n");
}

// With no words or with --help, the root's help page is printed to the run stream. The help
// command prints the same page to its own stream. "help start" matches "start -h", whose extra
// words are ignored, and no handler runs. In the second Tree, describe gets no positional, yet the
// help flag wins over its exactly(1) rule.
TEST(Parser, PrintsHelpInsteadOfRunning) {
  Tree t;
  std::string rootHelp = t.run({});
  EXPECT_EQ(rootHelp, t.run({"--help"}));
  t.run({"help"});
  EXPECT_EQ(t.helpOut.str(), rootHelp);
  t.helpOut.str("");
  t.run({"help", "start"});
  EXPECT_EQ(t.helpOut.str(), t.run({"start", "-h", "extra", "words"}));
  EXPECT_EQ(t.ran, "");

  Tree u;
  std::string page = u.run({"describe", "--help"});  // the arg rule is not checked
  EXPECT_EQ(page, helpText(*u.describe));
  EXPECT_EQ(u.ran, "");
}

// switchRequested looks at the words without any flag set. The last "--json" or "--json=value"
// before "--" decides: bare counts as on, "=false" and "=0" as off, and a non-boolean value such
// as "maybe" still as on. Other words, including unknown flags, are ignored, and only the whole
// name matches. An empty list is off.
TEST(Parser, TellsASwitchTurnedOnFromTheWordsAlone) {
  struct Case {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"apps", "--json", "--bogus"}, true},
      {{"apps", "--json=maybe"}, true},
      {{"apps", "--json=true"}, true},
      {{"apps", "--json=false", "--bogus"}, false},
      {{"apps", "--json", "--json=0"}, false},
      {{"apps", "--json=0", "--json"}, true},
      {{"apps", "--jsonx", "--js"}, false},
      {{"run", "--", "tool", "--json"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(switchRequested(c.args, "json"), c.on) << ::testing::PrintToString(c.args);
  }
}

namespace {

// The fields of a command that binds one flag of each kind.
struct Bound {
  // These start values differ from every registered default, so each check shows whether
  // registration or parsing wrote the field.
  std::string name = "untouched";
  bool apply = true;
  int64_t memory = -9;
  std::vector<std::string> volumes{"untouched"};
  std::vector<int64_t> upgrades{-9};
  std::vector<std::string> dns{"untouched"};
  std::map<std::string, std::string> env{{"untouched", ""}};
};

// Each flag keeps a pointer to a member of fields and writes into it, so fields must outlive cmd
// and any parse of it.
std::unique_ptr<Command> boundCommand(Bound& fields) {
  auto cmd = std::make_unique<Command>();
  cmd->use = "tool";
  cmd->run = [](Command&, const std::vector<std::string>&) {};
  cmd->flags.addString("name", "n", "default", "name", &fields.name);
  cmd->flags.addBool("apply", "a", false, "apply", &fields.apply);
  cmd->flags.addInt("max-memory", "", 500, "memory", &fields.memory);
  cmd->flags.addStringSlice("volume", "v", {"/x:/y"}, "volumes", &fields.volumes);
  cmd->flags.addIntSlice("upgrade", "u", {}, "upgrades", &fields.upgrades);
  cmd->flags.addIPSlice("dns", "", {"::ffff:1.1.1.1"}, "dns", &fields.dns);
  cmd->flags.addStringToString("env", "e", {{"A", "0"}}, "env", &fields.env);
  return cmd;
}

}  // namespace

// Registering a flag already writes its default into the bound field, before any parsing, and IP
// defaults are canonicalised the same way parsed values are. A string's defaultText keeps the
// quotes help prints.
TEST(Parser, BoundFieldsHoldTheDefaultsFromRegistration) {
  Bound fields;
  std::unique_ptr<Command> cmd = boundCommand(fields);
  EXPECT_EQ(fields.name, "default");
  EXPECT_FALSE(fields.apply);
  EXPECT_EQ(fields.memory, 500);
  EXPECT_EQ(fields.volumes, (std::vector<std::string>{"/x:/y"}));
  EXPECT_EQ(fields.upgrades, (std::vector<int64_t>{}));
  EXPECT_EQ(fields.dns, (std::vector<std::string>{"1.1.1.1"}));  // canonical, as parsed ones
  EXPECT_EQ(fields.env, (std::map<std::string, std::string>{{"A", "0"}}));
  // Help shows the same defaults as for an unbound flag.
  EXPECT_EQ(cmd->flags.find("name")->defaultText, "\"default\"");
}

// Scalars take the last value given. Slices drop their default at the first value and then collect
// the rest. The map merges keys, and a later value for a key wins.
TEST(Parser, BoundFieldsReceiveEveryParsedValue) {
  Bound fields;
  std::unique_ptr<Command> cmd = boundCommand(fields);
  std::ostringstream out;
  executeCommandLine(
      *cmd,
      {"-n", "ann", "-a", "--max-memory=7", "-v", "/a:/b", "--volume=/c:/d", "-u", "1,2", "--dns",
       "::ffff:8.8.8.8", "-e", "A=1", "--env", "B=2", "-e", "A=3", "--name=bob"},
      out);
  EXPECT_EQ(fields.name, "bob");  // the last one given wins
  EXPECT_TRUE(fields.apply);
  EXPECT_EQ(fields.memory, 7);
  EXPECT_EQ(fields.volumes, (std::vector<std::string>{"/a:/b", "/c:/d"}));  // default replaced
  EXPECT_EQ(fields.upgrades, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(fields.dns, (std::vector<std::string>{"8.8.8.8"}));
  EXPECT_EQ(fields.env, (std::map<std::string, std::string>{{"A", "3"}, {"B", "2"}}));
}

// A value is checked before it is stored: the refused second value throws UsageError and the field
// keeps 8 from the first.
TEST(Parser, ARefusedValueLeavesTheBoundFieldAsItWas) {
  Bound fields;
  std::unique_ptr<Command> cmd = boundCommand(fields);
  std::ostringstream out;
  EXPECT_THROW(executeCommandLine(*cmd, {"--max-memory=8", "--max-memory=lots"}, out), UsageError);
  EXPECT_EQ(fields.memory, 8);
}

// parseCommandLine finds the command, collects its positionals and sets its flags without running
// anything. runParsedLine later calls the handler. helpRequested tells whether the help flag was
// parsed for a command.
TEST(Parser, ParsesOnceAndRunsTheParsedLineLater) {
  Tree t;
  ParsedLine line = parseCommandLine(*t.root, {"start", "-a", "app"});
  EXPECT_EQ(&line.command, t.start);
  EXPECT_EQ(line.args, (std::vector<std::string>{"app"}));
  EXPECT_FALSE(line.raw);
  EXPECT_TRUE(t.start->flags.getBool("apply"));
  EXPECT_EQ(t.ran, "");  // parsing runs nothing
  std::ostringstream out;
  runParsedLine(line, out);
  EXPECT_EQ(t.ran, "start");
  EXPECT_FALSE(helpRequested(*t.start));
  EXPECT_TRUE(helpRequested(parseCommandLine(*t.root, {"describe", "-h"}).command));
}
