/*
 * Tests the venv runtime: the word lists for pip install, start and the codemod fix;
 * getVirtualEnvironmentCommand, which turns such a list plus an environment into a ProcessSpec;
 * the venv creation command; the printable form of a command; and removal of the venv folder.
 * Removal retries through an injected Sleeper, so the waits it makes can be recorded and checked
 * without real delays.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "runtime/venv.hpp"
#include "test_support.hpp"

using namespace ostrel::runtime;
using Words = std::vector<std::string>;

// The first word becomes the program and the rest the arguments, taken as given: the "run" row
// keeps a bare "python". Every row copies the environment and inherits stdin and stdout.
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
      {"install pip",
       venvPipInstallWords(app, "14.1.0", "5.2.0", "https://sys.test/api/v1/packages/"),
       bin + "pip",
       {"install", "ostrel==14.1.0", "ostrel-connector==5.2.0", "-r", app + "/requirements.txt",
        "-i", "https://sys.test/api/v1/packages/", "--no-input", "--disable-pip-version-check"}},
      {"start",
       venvStartWords(app),
       bin + "python",
       {"-Wd", "-c", "import connector; connector.start()"}},
      {"run", {"python", "main.py", "--x"}, "python", {"main.py", "--x"}},
      {"test discovery",
       {bin + "python", "-m", "unittest", "discover", "-s", "tests"},
       bin + "python",
       {"-m", "unittest", "discover", "-s", "tests"}},
      {"test one name",
       {bin + "python", "-m", "unittest", "tests.test_a.A"},
       bin + "python",
       {"-m", "unittest", "tests.test_a.A"}},
      {"fix",
       venvFixWords(app, {"--upgrade", "42", "--upgrade", "43", "--keep-original"}),
       bin + "python",
       {"-m", "ostrel._codemod", app + "/app", app + "/manifest", app + "/requirements.txt",
        "--upgrade", "42", "--upgrade", "43", "--keep-original"}},
      {"fix without options",
       venvFixWords(app, {}),
       bin + "python",
       {"-m", "ostrel._codemod", app + "/app", app + "/manifest", app + "/requirements.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ostrel::sys::ProcessSpec process = getVirtualEnvironmentCommand(env, row.command);
    EXPECT_EQ(process.program, row.program);
    EXPECT_EQ(process.args, row.args);
    // The environment is expected in the map's iteration order.
    EXPECT_EQ(process.env,
              (std::vector<std::pair<std::string, std::string>>(env.begin(), env.end())));
    EXPECT_EQ(process.stdinMode, ostrel::sys::Stream::Inherit);
    EXPECT_EQ(process.stdoutMode, ostrel::sys::Stream::Inherit);
  }
}

// Creation passes no environment and discards stdin, so the child cannot wait for input; its
// output is still shown.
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
  // An empty word list has no program, so it is refused with ostrel::Error.
  EXPECT_THROW(getVirtualEnvironmentCommand({}, {}), ostrel::Error);
}

// Elements containing a space are wrapped in quotes, but a quote inside an element is left
// unescaped. Each element is preceded by a space, so the empty last element leaves a trailing
// space. The environment values are not printed.
TEST(RuntimeVenv, PrintableCommandQuotesOnlyElementsWithBlanks) {
  ostrel::sys::ProcessSpec process = getVirtualEnvironmentCommand(
      {{"OSTREL_TOKEN", "secret"}},
      {"/my apps/venv/bin/python", "-c", "print(1)", "a\"b", "x y", ""});
  EXPECT_EQ(printableCommand(process), " \"/my apps/venv/bin/python\" -c print(1) a\"b \"x y\" ");
}

namespace {

using ostrel::testing::errorOf;
using ostrel::testing::TempFolder;

}  // namespace

TEST(RuntimeVenv, RemoveVirtualEnvironment) {
  namespace fs = std::filesystem;
  TempFolder app;
  std::vector<int> waits;
  Sleeper record = [&](std::chrono::seconds s) { waits.push_back(static_cast<int>(s.count())); };

  // Missing: nothing to do.
  removeVirtualEnvironment(app.path().string(), record);
  EXPECT_TRUE(waits.empty());

  fs::create_directories(app.path() / "venv" / "lib" / "site");
  std::ofstream(app.path() / "venv" / "lib" / "site" / "mod.py") << "x";
  // A link inside venv that points out of it is removed as a link; the app folder it points to and
  // keep.py survive.
  fs::create_symlink(app.path(), app.path() / "venv" / "link-out");
  std::ofstream(app.path() / "keep.py") << "kept";
  removeVirtualEnvironment(app.path().string(), record);
  EXPECT_FALSE(fs::exists(app.path() / "venv"));
  EXPECT_TRUE(fs::exists(app.path() / "keep.py"));
  EXPECT_TRUE(waits.empty());

  // A failure other than a missing permission: the app "folder" is a file.
  std::ofstream(app.path() / "plain") << "x";
  EXPECT_EQ(errorOf([&] { removeVirtualEnvironment((app.path() / "plain").string(), record); }),
            "cannot remove 'venv'");
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 3}));
  waits.clear();

  // Root ignores permission bits, so the permission case below cannot fail as root and is skipped.
  if (::geteuid() == 0) return;  // root ignores permission bits
  fs::create_directories(app.path() / "venv" / "bin");
  std::ofstream(app.path() / "venv" / "bin" / "python") << "x";
  // Without write permission on bin, unlinking python fails. After the same three waits, the error
  // names the operation, the file and the reason, and asks for manual removal.
  fs::permissions(app.path() / "venv" / "bin", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(
      errorOf([&] { removeVirtualEnvironment(app.path().string(), record); }),
      "cannot complete installation of app. During the removal of the existing 'venv' folder "
      "the following error occured:\nOperation 'unlinkat' on '" +
          (app.path() / "venv" / "bin" / "python").string() +
          "' failed because 'permission denied'\nPlease make sure that the file is not in use "
          "by another process or remove the virtual environment folder 'venv' manually");
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 3}));
}
