/*
 * Tests the interactive account setup: validators for the token, the Python folder and the host
 * name, the PATH search for Python, the prompt order of promptConfiguration, and how
 * configureAccount settles creation and the active account. Answers are piped through Dialogue
 * streams. RecordingCheck logs each credential check and can refuse it, and pathOnly supplies an
 * environment that holds only PATH. Files are written in a TempFolder with chosen modes to test
 * the executable checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_config.hpp"
#include "commands/account_dialog.hpp"
#include "error.hpp"
#include "test_support.hpp"

namespace ostrel::commands {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;
using testing::TempFolder;

// An environment with only `path` as PATH (none at all when nullopt).
sys::EnvironmentLookup pathOnly(std::optional<std::string> path) {
  // The lambda holds its own copy of path, so the lookup stays usable after pathOnly returns.
  return [path](const std::string& name) { return name == "PATH" ? path : std::nullopt; };
}

// Creates the parent folders and sets the mode, so each test decides whether the file is
// executable.
void writeFile(const fs::path& path, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), mode);
}

// Piped answers, one per line, with the output kept for inspection.
struct Dialogue {
  // Members are declared in, out, io in that order, so both streams are built before io is made
  // from them.
  explicit Dialogue(const std::string& answers) : in(answers) {}
  std::istringstream in;
  std::ostringstream out;
  ui::PromptIO io{in, out, false, false, nullptr};
};

struct RecordingCheck {
  std::vector<std::vector<std::string>> calls;
  std::string refusal;  // non-empty: the check throws this
  // The returned check captures this, so the RecordingCheck must outlive every call to it.
  CredentialCheck fn() {
    return [this](const std::string& env, const std::string& dev, const std::string& token) {
      calls.push_back({env, dev, token});
      if (!refusal.empty()) throw Error(refusal);
    };
  }
};

// A fully filled account, used where empty answers should keep stored values.
configurationAccount stored() {
  configurationAccount a;
  a.isolationMode = "venv";
  a.pythonPath = "/usr/bin";
  a.ostrelEnv = "dev.example";
  a.ostrelDev = "me@example.test";
  a.ostrelToken = "stored-token";
  return a;
}

// An empty token is refused only when no token is stored, and any non-empty token passes.
TEST(AccountDialog, TokenValidatorRefusesEmptyOnlyWithoutStoredToken) {
  EXPECT_EQ(tokenValidator("")(""), std::optional<std::string>("value is required"));
  EXPECT_EQ(tokenValidator("stored")(""), std::nullopt);
  EXPECT_EQ(tokenValidator("")("new"), std::nullopt);
}

// The folder must hold python3 as an executable file, and a trailing slash is accepted. A
// non-executable file, a folder named python3 and a missing folder all get the same message, which
// repeats the folder as typed.
TEST(AccountDialog, PythonPathValidatorWantsAnExecutablePython3) {
  TempFolder tmp;
  writeFile(tmp.path() / "good" / "python3", 0755);
  writeFile(tmp.path() / "plain" / "python3", 0644);
  fs::create_directories(tmp.path() / "dir" / "python3");
  auto validate = pythonPathValidator("python3");
  const std::string good = (tmp.path() / "good").string();
  EXPECT_EQ(validate(good), std::nullopt);
  EXPECT_EQ(validate(good + "/"), std::nullopt);
  EXPECT_EQ(validate(""), std::optional<std::string>("value is required"));
  for (const char* bad : {"plain", "dir", "missing"}) {
    const std::string folder = (tmp.path() / bad).string();
    EXPECT_EQ(validate(folder), std::optional<std::string>("unable to find python at " + folder));
  }
}

// PATH entries are tried in order, skipping missing folders and non-executable files. The match is
// returned without its trailing slash, so "first/" gives p + "/first". No match, or no PATH at
// all, gives "".
TEST(AccountDialog, GetPythonFromPathTakesTheFirstExecutableOnThePath) {
  TempFolder tmp;
  writeFile(tmp.path() / "plain" / "python3", 0644);
  writeFile(tmp.path() / "first" / "python3", 0755);
  writeFile(tmp.path() / "second" / "python3", 0755);
  const std::string p = tmp.path().string();
  EXPECT_EQ(getPythonFromPath("python3", pathOnly(p + "/missing:" + p + "/plain:" + p +
                                                  "/first/:" + p + "/second")),
            p + "/first");
  EXPECT_EQ(getPythonFromPath("python3", pathOnly(p + "/plain")), "");
  EXPECT_EQ(getPythonFromPath("python3", pathOnly(std::nullopt)), "");
}

// Answers are trimmed of surrounding spaces. The check runs once, with host, developer and token,
// before the isolation mode is asked. The temp folder itself holds no python3 and is refused, and
// py is then accepted.
TEST(AccountDialog, DialogueAsksInOrderAndChecksBeforeTheIsolationMode) {
  TempFolder tmp;
  writeFile(tmp.path() / "py" / "python3", 0755);
  const std::string py = (tmp.path() / "py").string();
  RecordingCheck check;
  Dialogue d("  host.example  \n me@x.test\n tok \nvenv\n" + tmp.path().string() + "\n" + py +
             "\n");
  configurationAccount result =
      promptConfiguration(configurationAccount{}, check.fn(), pathOnly(std::nullopt), d.io);
  EXPECT_EQ(check.calls,
            (std::vector<std::vector<std::string>>{{"host.example", "me@x.test", "tok"}}));
  EXPECT_EQ(result.ostrelEnv, "host.example");
  EXPECT_EQ(result.ostrelDev, "me@x.test");
  EXPECT_EQ(result.ostrelToken, "tok");
  EXPECT_EQ(result.isolationMode, "venv");
  EXPECT_EQ(result.pythonPath, py);
  const std::string out = d.out.str();
  // The verifying message must come before the isolation-mode prompt.
  EXPECT_LT(out.find("Verifying credentials...\n"), out.find("Please select the isolation mode"));
  // Piped: the refused folder is not repeated; the refusal says what is expected.
  EXPECT_NE(out.find("Sorry, your reply was invalid: enter the folder that holds an executable "
                     "python3\n"),
            std::string::npos);
  EXPECT_EQ(out.find(tmp.path().string() + "\n"), std::string::npos) << out;
}

// Plain host names, with or without a port, pass. Anything with a scheme or a path, even a lone
// trailing slash, gets the same message.
TEST(AccountDialog, HostNameValidatorRefusesAddresses) {
  auto validate = hostNameValidator();
  for (const char* host : {"dev.example.org", "localhost", "dev.example.org:8443"}) {
    EXPECT_EQ(validate(host), std::nullopt) << host;
  }
  for (const char* address : {"https://dev.example.org/", "https://dev.example.org",
                              "dev.example.org/", "dev.example.org/api", "ftp://x"}) {
    EXPECT_EQ(validate(address), "enter the host name only, e.g. dev.example.org") << address;
  }
}

// Empty answers keep the stored environment, developer and token, and these are still checked.
// With "docker" no folder is asked, since only four answers are given, and pythonPath is cleared.
TEST(AccountDialog, EnterKeepsStoredValuesAndDockerDropsThePythonFolder) {
  RecordingCheck check;
  Dialogue d("\n\n\ndocker\n");
  configurationAccount result =
      promptConfiguration(stored(), check.fn(), pathOnly(std::nullopt), d.io);
  EXPECT_EQ(
      check.calls,
      (std::vector<std::vector<std::string>>{{"dev.example", "me@example.test", "stored-token"}}));
  EXPECT_EQ(result.isolationMode, "docker");
  EXPECT_EQ(result.pythonPath, "");
  EXPECT_NE(d.out.str().find("(press enter to skip and keep current):"), std::string::npos);
}

// With no stored environment, an empty answer takes build::defaultEnvironment, and the prompt says
// a default applies.
TEST(AccountDialog, EmptyEnvironmentTakesTheBuildDefault) {
  RecordingCheck check;
  Dialogue d("\nme@x.test\ntok\ndocker\n");
  configurationAccount result =
      promptConfiguration(configurationAccount{}, check.fn(), pathOnly(std::nullopt), d.io);
  EXPECT_EQ(result.ostrelEnv, build::defaultEnvironment);
  EXPECT_NE(d.out.str().find("Please supply the development environment (press enter to use "
                             "default value):"),
            std::string::npos);
}

// The check's Error comes out of promptConfiguration unchanged, and the isolation mode is never
// asked.
TEST(AccountDialog, RefusedCredentialsStopTheDialogue) {
  RecordingCheck check;
  check.refusal = "not registered";
  Dialogue d("\n\n\ndocker\n");
  EXPECT_EQ(
      errorOf([&] { promptConfiguration(stored(), check.fn(), pathOnly(std::nullopt), d.io); }),
      "not registered");
  EXPECT_EQ(d.out.str().find("isolation mode"), std::string::npos);
}

// The dialogue's outcome applied to the file it read, as configure writes it when no other run
// changed the file meanwhile.
configurationData configured(const std::string& name, FileState state,
                             const configurationData& file, RecordingCheck& check, Dialogue& d) {
  // An absent file is passed to withConfiguredAccount as nullopt, while configureAccount still
  // receives file.
  const std::optional<configurationData> current =
      state == FileState::Absent ? std::nullopt : std::optional(file);
  return config::withConfiguredAccount(
      current, configureAccount(name, state, file, check.fn(), pathOnly(std::nullopt), d.io));
}

// Every block gets a fresh Dialogue. For a new account in a present file, the answers run:
// create?, host, developer, token, isolation mode, make active?.
TEST(AccountDialog, ConfigureAccountSettlesCreationAndTheActiveAccount) {
  RecordingCheck check;
  configurationData file;
  file.version = 4;
  file.active = "default";
  file.accounts["default"] = stored();

  {  // first run: the target is the only, active account, version 1
    // With the file absent, no creation question is asked, so four answers suffice.
    Dialogue d("h\nme\nt\ndocker\n");
    configurationData out = configured("acme", FileState::Absent, file, check, d);
    EXPECT_EQ(out.version, 1);
    EXPECT_EQ(out.active, "acme");
    ASSERT_EQ(out.accounts.size(), 1u);
    EXPECT_EQ(out.accounts.at("acme").ostrelEnv, "h");
  }
  {  // a new account, not made active; the version read is kept
    Dialogue d("y\nh\n\nt\ndocker\nn\n");
    configurationData out = configured("work", FileState::Present, file, check, d);
    EXPECT_EQ(out.version, 4);
    EXPECT_EQ(out.active, "default");
    EXPECT_EQ(out.accounts.at("work").ostrelDev, "me@example.test");
    EXPECT_EQ(out.accounts.at("default").ostrelToken, "stored-token");
  }
  {  // the new account made active with enter (default yes)
    // Empty answers at both the creation and the activation questions take yes.
    Dialogue d("\nh\n\nt\ndocker\n\n");
    EXPECT_EQ(configured("work", FileState::Present, file, check, d).active, "work");
  }
  {  // refusing to create it
    // With "n" at the first question, the error is thrown before any further prompt.
    Dialogue d("n\n");
    EXPECT_EQ(errorOf([&] { configured("work", FileState::Present, file, check, d); }),
              "configure aborted by user");
  }
  {  // the only account of a file whose active name points elsewhere becomes active unasked
    // Only one account exists, so it is made active without asking.
    configurationData lone = file;
    lone.active = "gone";
    Dialogue d("\n\n\ndocker\n");
    EXPECT_EQ(configured("default", FileState::Present, lone, check, d).active, "default");
    EXPECT_EQ(d.out.str().find("active account?"), std::string::npos);
  }
  {  // reconfiguring the active account decides nothing about the active name
    // configureAccount is called directly to read its outcome, since withConfiguredAccount would
    // hide whether activation was decided.
    Dialogue d("\n\n\ndocker\n");
    configurationData two = file;
    two.accounts["work"] = stored();
    const config::ConfiguredAccount outcome = configureAccount(
        "default", FileState::Present, two, check.fn(), pathOnly(std::nullopt), d.io);
    EXPECT_FALSE(outcome.activate);
    EXPECT_EQ(d.out.str().find("active account?"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::commands
