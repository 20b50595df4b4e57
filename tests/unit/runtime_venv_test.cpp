#include "runtime/venv.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

using namespace ostrel::runtime;
using Words = std::vector<std::string>;

TEST(RuntimeVenv, CommandLineOfEveryVenvChildProcess) {
  const std::string app = "/home/ann/apps/bridge";
  const std::string bin = "/home/ann/apps/bridge/venv/bin/";
  EnvironmentMap env{{"PATH", bin + ":/usr/bin"}, {"OSTREL_TOKEN", "tok"}};
  struct Row {
    const char* name;
    Words command;
    std::string program;
    Words args;
  };
  const Row rows[] = {
      {"install pip", venvPipInstallWords(app, "14.1.0", "5.2.0", "https://sys.test/api/v1/packages/"),
       bin + "pip",
       {"install", "ostrel==14.1.0", "ostrel-connector==5.2.0", "-r", app + "/requirements.txt", "-i",
        "https://sys.test/api/v1/packages/", "--no-input", "--disable-pip-version-check"}},
      {"start", venvStartWords(app), bin + "python",
       {"-Wd", "-c", "import connector; connector.start()"}},
      {"run", {"python", "main.py", "--x"}, "python", {"main.py", "--x"}},
      {"test discovery", {bin + "python", "-m", "unittest", "discover", "-s", "tests"}, bin + "python",
       {"-m", "unittest", "discover", "-s", "tests"}},
      {"test one name", {bin + "python", "-m", "unittest", "tests.test_a.A"}, bin + "python",
       {"-m", "unittest", "tests.test_a.A"}},
      {"fix", venvFixWords(app, {"--upgrade", "42", "--upgrade", "43", "--keep-original"}), bin + "python",
       {"-m", "ostrel._codemod", app + "/app", app + "/manifest", app + "/requirements.txt", "--upgrade",
        "42", "--upgrade", "43", "--keep-original"}},
      {"fix without options", venvFixWords(app, {}), bin + "python",
       {"-m", "ostrel._codemod", app + "/app", app + "/manifest", app + "/requirements.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ostrel::sys::ProcessSpec process = getVirtualEnvironmentCommand(env, row.command);
    EXPECT_EQ(process.program, row.program);
    EXPECT_EQ(process.args, row.args);
    EXPECT_EQ(process.env, (std::vector<std::pair<std::string, std::string>>(env.begin(), env.end())));
    EXPECT_EQ(process.stdinMode, ostrel::sys::Stream::Inherit);
    EXPECT_EQ(process.stdoutMode, ostrel::sys::Stream::Inherit);
  }
}

TEST(RuntimeVenv, CreationUsesTheConfiguredPythonWithoutInput) {
  ostrel::sys::ProcessSpec process = venvCreateCommand("/usr/bin/python3", "/home/ann/apps/bridge");
  EXPECT_EQ(process.program, "/usr/bin/python3");
  EXPECT_EQ(process.args, (Words{"-m", "venv", "/home/ann/apps/bridge/venv"}));
  EXPECT_TRUE(process.env.empty());
  EXPECT_EQ(process.stdinMode, ostrel::sys::Stream::Discard);
  EXPECT_EQ(process.stdoutMode, ostrel::sys::Stream::Inherit);
  EXPECT_EQ(process.stderrMode, ostrel::sys::Stream::Inherit);
}

TEST(RuntimeVenv, EmptyCommandIsRefused) {
  EXPECT_THROW(getVirtualEnvironmentCommand({}, {}), ostrel::Error);
}

TEST(RuntimeVenv, PrintableCommandQuotesOnlyElementsWithBlanks) {
  ostrel::sys::ProcessSpec process = getVirtualEnvironmentCommand(
      {{"OSTREL_TOKEN", "secret"}}, {"/my apps/venv/bin/python", "-c", "print(1)", "a\"b", "x y", ""});
  EXPECT_EQ(printableCommand(process), " \"/my apps/venv/bin/python\" -c print(1) a\"b \"x y\" ");
}
