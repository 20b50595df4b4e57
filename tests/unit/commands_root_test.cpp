// executeCommandLine: one parse decides where the messages of the whole run go.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

enum class Stream { Out, Err };

TEST(CommandLine, TheParsedLineOrItsWordsChooseTheStreamOfTheErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the bare error text, on its own line
    Stream stream;      // where that line goes
  } cases[] = {
      // Lines that do not parse are judged by their words.
      {{"apps", "--json", "--bogus"}, "unknown flag: --bogus", Stream::Err},
      {{"apps", "--json=false", "--bogus"}, "unknown flag: --bogus", Stream::Out},
      {{"apps", "--json=maybe"},
       "invalid argument \"maybe\" for \"--json\" flag: not a boolean value (use true or false)",
       Stream::Err},
      {{"configure", "--json"}, "unknown flag: --json", Stream::Err},
      // A line that parses is judged by what the command's flags took: here --name took the
      // word, and configure has no --json.
      {{"configure", "--name", "--json", "extra"},
       "Exiting because of an error: 'configure' does not take positional arguments",
       Stream::Out},
      {{"version", "--json", "extra", "--bogus"}, "unknown flag: --bogus", Stream::Err},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandHarness h;
    EXPECT_EQ(h.run(c.args), 1);
    const std::string& chosen = c.stream == Stream::Out ? h.out.str() : h.err.str();
    const std::string line = c.error + "\n";
    ASSERT_GE(chosen.size(), line.size());
    EXPECT_EQ(chosen.substr(chosen.size() - line.size()), line);
    if (c.stream == Stream::Err) {
      EXPECT_EQ(h.out.str(), "");
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
