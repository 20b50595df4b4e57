#include <gtest/gtest.h>
#include <signal.h>

#include "error.hpp"
#include "exit_status.hpp"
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
  EXPECT_EQ(runner.calls.at(0).afterStopSignal, ostrel::sys::AfterStopSignal::Report);

  runner.willNotFind("pyhton");
  try {
    ostrel::runtime::runAppProcess(spec, runner);
    FAIL() << "expected the start error";
  } catch (const ostrel::Error& error) {
    EXPECT_STREQ(error.what(), "exec: \"pyhton\": executable file not found in $PATH");
  }
}

// The client ends as the app did: of the stop signal it passed on when the app died of it,
// with the app's status otherwise; a signal it did not receive itself is never raised on it (a
// crash of the app must not become a core dump of the client).
TEST(RuntimeChildProcess, ClientEndsAsTheAppEnded) {
  using Outcome = ProcessResult::Outcome;
  auto result = [](Outcome outcome, int exitCode, int received) {
    ProcessResult r;
    r.outcome = outcome;
    r.exitCode = exitCode;
    r.receivedSignal = received;
    return r;
  };
  auto status = [](const ProcessResult& r) -> int {
    try {
      ostrel::runtime::endLikeTheApp(r);
    } catch (const ostrel::ExitStatus& status) {
      return status.code;
    }
    return 0;
  };
  struct Case {
    Outcome outcome;
    int exitCode, received, status;
  };
  const Case cases[] = {
      {Outcome::Exited, 0, 0, 0},
      {Outcome::Exited, 3, 0, 3},
      {Outcome::Exited, 1, 0, 1},
      {Outcome::Exited, -1, 0, 1},  // its end could not be seen
      {Outcome::Signalled, SIGSEGV, 0, 128 + SIGSEGV},
      {Outcome::Signalled, SIGKILL, 0, 128 + SIGKILL},
      {Outcome::Signalled, SIGKILL, SIGHUP, 128 + SIGKILL},
      {Outcome::Signalled, SIGABRT, SIGTERM, 128 + SIGABRT},
      // An app that handled the signal and exited by itself ends the command with its status.
      {Outcome::Exited, 0, SIGINT, 0},
      {Outcome::Exited, 3, SIGTERM, 3},
      {Outcome::Exited, 128 + SIGINT, SIGTERM, 128 + SIGINT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status(result(c.outcome, c.exitCode, c.received)), c.status)
        << "exit code " << c.exitCode << ", received " << c.received;
  }
  EXPECT_EXIT(ostrel::runtime::endLikeTheApp(result(Outcome::Signalled, SIGINT, SIGINT)),
              ::testing::KilledBySignal(SIGINT), "");
  // docker run reports a container that died of the signal as 128 + the signal.
  EXPECT_EXIT(ostrel::runtime::endLikeTheApp(result(Outcome::Exited, 128 + SIGTERM, SIGTERM)),
              ::testing::KilledBySignal(SIGTERM), "");
}
