#include <gtest/gtest.h>
#include <signal.h>

#include "error.hpp"
#include "runtime/child_process.hpp"
#include "sys_process_fake.hpp"

using ostrel::sys::ProcessResult;

// The app runs in the foreground with the client's stop signals passed on; a program that cannot
// be started is an error, one that started and failed is not.
TEST(RuntimeChildProcess, AppProcessGetsTheStopSignalsAndMustStart) {
  ostrel::sys::ProcessSpec spec;
  spec.program = "pyhton";
  ostrel::sys::RecordingProcessRunner runner;
  runner.willExit(3);
  EXPECT_EQ(ostrel::runtime::runAppProcess(spec, runner).exitCode, 3);
  EXPECT_EQ(runner.calls.at(0).signals, ostrel::sys::SignalForwarding::On);

  runner.willNotFind("pyhton");
  try {
    ostrel::runtime::runAppProcess(spec, runner);
    FAIL() << "expected the start error";
  } catch (const ostrel::Error& error) {
    EXPECT_STREQ(error.what(), "exec: \"pyhton\": executable file not found in $PATH");
  }
}

TEST(RuntimeChildProcess, ClientEndsOfTheAppsSignalOnlyWhenTheAppDiedOfOne) {
  auto result = [](ProcessResult::Outcome outcome, int exitCode, int received) {
    ProcessResult r;
    r.outcome = outcome;
    r.exitCode = exitCode;
    r.receivedSignal = received;
    return r;
  };
  // Without a signal to the client, nothing happens, whatever the app did.
  ostrel::runtime::endLikeAnInterruptedApp(result(ProcessResult::Outcome::Exited, 0, 0));
  ostrel::runtime::endLikeAnInterruptedApp(result(ProcessResult::Outcome::Signalled, SIGKILL, 0));
  EXPECT_EXIT(ostrel::runtime::endLikeAnInterruptedApp(
                  result(ProcessResult::Outcome::Signalled, SIGKILL, SIGHUP)),
              ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EXIT(ostrel::runtime::endLikeAnInterruptedApp(
                  result(ProcessResult::Outcome::Signalled, SIGINT, SIGINT)),
              ::testing::KilledBySignal(SIGINT), "");
  // docker run reports a container that died of the signal as 128 + the signal.
  EXPECT_EXIT(ostrel::runtime::endLikeAnInterruptedApp(
                  result(ProcessResult::Outcome::Exited, 128 + SIGTERM, SIGTERM)),
              ::testing::KilledBySignal(SIGTERM), "");
  // An app that handled the signal and exited by itself ends the command normally.
  ostrel::runtime::endLikeAnInterruptedApp(result(ProcessResult::Outcome::Exited, 0, SIGINT));
  ostrel::runtime::endLikeAnInterruptedApp(result(ProcessResult::Outcome::Exited, 3, SIGTERM));
  ostrel::runtime::endLikeAnInterruptedApp(
      result(ProcessResult::Outcome::Exited, 128 + SIGINT, SIGTERM));
}
