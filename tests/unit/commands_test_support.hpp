#pragma once
// The harness of the command tests: a context made of fakes (output streams, piped prompt
// input, a recording process runner, a scripted transport, temporary home and working folders,
// a fixed environment, recorded sleeps) and a way to run one command line with it.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "platform_fake_transport.hpp"
#include "sys_process_fake.hpp"
#include "test_support.hpp"

namespace ostrel::testing {

class CommandHarness {
 public:
  CommandHarness()
      : ctx{.out = out,
            .err = err,
            .terminal = {},
            .prompt = prompt,
            .runner = runner,
            .terminateChildren = [this](std::chrono::milliseconds) { ++terminations; },
            .http = [this] { return client(); },
            .home = home.str(),
            .workingFolder = {work.str(), 0},
            .getenv = [this](const std::string& name) -> std::optional<std::string> {
              auto found = env.find(name);
              if (found == env.end()) return std::nullopt;
              return found->second;
            },
            .sleep = [this](std::chrono::milliseconds wait) { sleeps.push_back(wait); },
            .programName = "ostrel-cli"} {}

  // Runs `args` (without the program name) as the binary would; returns the exit status.
  int run(const std::vector<std::string>& args) { return commands::executeCommandLine(ctx, args); }

  // Credentials from the environment, as a pipeline provides them.
  void useEnvironmentCredentials() {
    env["OSTREL_ENV"] = "dev.example.org";
    env["OSTREL_DEV"] = "ann@example.org";
    env["OSTREL_TOKEN"] = "secret-token";
  }

  // Writes the configuration file with one active account `default` in `mode`.
  void configure(const std::string& mode) {
    home.write(".ostrel/configuration",
               "version = 1\nactive = \"default\"\n\n[accounts]\n[accounts.default]\n"
               "isolation_mode = \"" +
                   mode +
                   "\"\npython_path = \"\"\nostrel_env = \"dev.example.org\"\n"
                   "ostrel_dev = \"ann@example.org\"\nostrel_token = \"secret-token\"\n");
  }

  // Scripts the update check's answer: the latest client version is `latest`.
  void answerUpdateCheck(const std::string& latest = "1.0.0") {
    transport->on("GET", "/api/v1/versions/ostrel-cli/")
        .answer(200, "{\"latest_stable\": \"" + latest + "\"}");
  }
  // Scripts the connectivity probe and the credentials check of a verified session.
  void answerVerify() {
    transport->on("GET", platform::testing::urlPath(build::probeURL)).answer(200);
    transport->on("GET", "/api/verify/").answer(204);
  }

  // What the update check prints in a build without a version.
  static constexpr const char* kUpdateCheckFailed =
      "Checking for CLI updates failed: could not determine the current CLI version.\n";

  // The URLs requested so far, in order.
  std::vector<std::string> urls() const {
    std::vector<std::string> all;
    for (const auto& request : transport->requests)
      all.push_back(request.method + " " + request.url);
    return all;
  }

  // Every child process started so far as its printable words, program first.
  std::vector<std::vector<std::string>> children() const {
    std::vector<std::vector<std::string>> all;
    for (const auto& spec : runner.calls) {
      std::vector<std::string> words{spec.program};
      words.insert(words.end(), spec.args.begin(), spec.args.end());
      all.push_back(words);
    }
    return all;
  }

  TempFolder home;
  TempFolder work;  // the working folder, for app folders
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  ui::PromptIO prompt{in, out, false, false, nullptr};
  sys::RecordingProcessRunner runner;
  std::shared_ptr<platform::testing::FakeTransport> transport =
      std::make_shared<platform::testing::FakeTransport>();
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"TMPDIR", work.str()}};
  std::vector<std::chrono::milliseconds> sleeps;
  int terminations = 0;  // calls of the context's terminateChildren
  commands::Context ctx;

 private:
  platform::HttpClient client() {
    platform::RetryPolicy retry;
    retry.sleep = [this](std::chrono::milliseconds wait) { sleeps.push_back(wait); };
    retry.random = [] { return 0.0; };
    return platform::HttpClient{transport, retry};
  }
};

}  // namespace ostrel::testing
