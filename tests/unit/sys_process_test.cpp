#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "error.hpp"
#include "sys/process.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using ostrel::sys::ProcessResult;
using ostrel::sys::ProcessSpec;
using ostrel::sys::Stream;

namespace {

ProcessSpec captured(std::string program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.stdoutMode = Stream::Capture;
  spec.stderrMode = Stream::Discard;
  return spec;
}

using ostrel::testing::ScopedEnv;
using ostrel::testing::TempFolder;

void writeExecutable(const fs::path& file, const std::string& content) {
  std::ofstream(file) << content;
  fs::permissions(file, fs::perms::owner_all);
}

}  // namespace

TEST(SysProcess, ArgumentsReachTheChildVerbatimWithoutAShell) {
  auto result = ostrel::sys::systemProcessRunner().run(
      captured("printf", {"%s|", "a b", "$HOME", "*", "\"q\"", ""}));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.output, "a b|$HOME|*|\"q\"||");
}

TEST(SysProcess, ExitStatusSignalAndMissingProgram) {
  auto& runner = ostrel::sys::systemProcessRunner();
  auto failed = runner.run(captured("sh", {"-c", "exit 3"}));
  EXPECT_EQ(failed.outcome, ProcessResult::Outcome::Exited);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.error, "exit status 3");
  EXPECT_THROW(failed.check(), ostrel::Error);

  auto killed = runner.run(captured("sh", {"-c", "kill -TERM $$"}));
  EXPECT_EQ(killed.outcome, ProcessResult::Outcome::Signalled);
  EXPECT_EQ(killed.error, "signal: terminated");

  auto missing = runner.run(captured("no-such-program-xyz", {}));
  EXPECT_EQ(missing.outcome, ProcessResult::Outcome::NotStarted);
  EXPECT_TRUE(missing.programNotFound);
  EXPECT_NE(missing.error.find("file not found"), std::string::npos) << missing.error;

  auto missingPath = runner.run(captured("/no/such/dir/prog", {}));
  EXPECT_EQ(missingPath.outcome, ProcessResult::Outcome::NotStarted);
  EXPECT_TRUE(missingPath.programNotFound);
}

TEST(SysProcess, ChildEnvironmentIsClientsPlusEntriesLaterWinning) {
  ScopedEnv keep("OSTREL_PROCESS_TEST_KEEP", "kept");
  ScopedEnv over("OSTREL_PROCESS_TEST_OVER", "client");
  ProcessSpec spec = captured(
      "sh",
      {"-c",
       "printf '%s,%s,%s' \"$OSTREL_PROCESS_TEST_KEEP\" \"$OSTREL_PROCESS_TEST_OVER\" \"$NEW\""});
  spec.env = {
      {"OSTREL_PROCESS_TEST_OVER", "first"}, {"NEW", "n"}, {"OSTREL_PROCESS_TEST_OVER", "map"}};
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.output, "kept,map,n");
}

TEST(SysProcess, MergeEnvironmentKeepsOneEntryPerName) {
  auto merged = ostrel::sys::mergeEnvironment({"A=1", "PATH=/bin", "B=x=y"},
                                              {{"PATH", "/venv/bin:/bin"}, {"C", ""}, {"A", "2"}});
  EXPECT_EQ(merged, (std::vector<std::string>{"A=2", "PATH=/venv/bin:/bin", "B=x=y", "C="}));
}

TEST(SysProcess, LookPathUsesTheGivenSearchPathOnly) {
  TempFolder first, second;
  writeExecutable(second.path() / "tool", "#!/bin/sh\necho second\n");
  std::ofstream(first.path() / "tool") << "not executable";
  std::string searchPath = first.path().string() + "::" + second.path().string();
  EXPECT_EQ(ostrel::sys::lookPath("tool", searchPath), (second.path() / "tool").string());
  EXPECT_EQ(ostrel::sys::lookPath("tool", ""), "");
  EXPECT_EQ(ostrel::sys::lookPath("./tool", ""), "./tool");
  fs::create_directory(first.path() / "dir-tool");
  EXPECT_EQ(ostrel::sys::lookPath("dir-tool", first.path().string()), "");
}

TEST(SysProcess, ProgramIsFoundOnTheClientsPathNotTheChildsMap) {
  TempFolder bin;
  writeExecutable(bin.path() / "ostrel-probe-tool", "#!/bin/sh\nprintf found\n");
  ScopedEnv path("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str());
  ProcessSpec spec = captured("ostrel-probe-tool", {});
  spec.env = {{"PATH", "/nonexistent"}};
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.output, "found");
}

TEST(SysProcess, TerminateRunningChildrenStopsAWaitingChild) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ostrel::sys::terminateRunningChildren(std::chrono::milliseconds(2000));
  });
  auto result = ostrel::sys::systemProcessRunner().run(captured("sleep", {"30"}));
  stopper.join();
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::Signalled);
}

TEST(SysProcess, TimeLimitKillsAnOverdueChildAndSparesOneThatEnds) {
  auto& runner = ostrel::sys::systemProcessRunner();
  ProcessSpec hanging = captured("sh", {"-c", "echo partial; exec sleep 30"});
  hanging.timeLimit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  auto stopped = runner.run(hanging);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(stopped.outcome, ProcessResult::Outcome::TimedOut);
  EXPECT_EQ(stopped.error, "timed out after 300 ms");
  EXPECT_EQ(stopped.output, "partial\n");

  ProcessSpec quick = captured("sh", {"-c", "printf ok; exit 4"});
  quick.timeLimit = std::chrono::seconds(20);
  auto ended = runner.run(quick);
  EXPECT_EQ(ended.outcome, ProcessResult::Outcome::Exited);
  EXPECT_EQ(ended.exitCode, 4);
  EXPECT_EQ(ended.output, "ok");
}

TEST(SysProcess, ProgramThatCannotBeExecutedIsNotStarted) {
  TempFolder dir;
  std::ofstream(dir.path() / "plain") << "not a program\n";
  auto result =
      ostrel::sys::systemProcessRunner().run(captured((dir.path() / "plain").string(), {}));
  EXPECT_TRUE(result.notStarted());
  EXPECT_FALSE(result.programNotFound);
  EXPECT_EQ(result.error,
            "cannot start " + (dir.path() / "plain").string() + ": permission denied");
}

// SIGTERM sent to the client (as a service manager or an IDE does) reaches the child; the
// client's own disposition is back afterwards.
TEST(SysProcess, SignalsSentToTheClientArePassedOnToTheChild) {
  TempFolder dir;
  const fs::path ready = dir.path() / "ready";
  std::thread sender([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(::getpid(), SIGTERM);
  });
  ProcessSpec spec = captured("sh", {"-c", "touch \"$0\"; exec sleep 30", ready.string()});
  spec.signals = ostrel::sys::SignalForwarding::On;
  // What was installed before (the default, or the temporary files' cleanup handler when an
  // earlier test registered one) is what the run must leave behind.
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  sender.join();
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::Signalled);
  EXPECT_EQ(result.exitCode, SIGTERM);
  EXPECT_EQ(result.receivedSignal, SIGTERM);
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}
