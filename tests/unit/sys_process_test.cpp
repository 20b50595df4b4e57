#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "error.hpp"
#include "sys/process.hpp"
#include "sys/startup.hpp"
#include "sys/stop_signals.hpp"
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

// A named pipe through which a child says it runs: `await` returns once the child has written a
// line into the path (`echo > "$path"`), without polling; false after 20 s without one.
class ChildReady {
 public:
  explicit ChildReady(const fs::path& folder) : path_((folder / "ready").string()) {
    ::mkfifo(path_.c_str(), 0600);
    // Open before the child: it must not wait for a reader, and a fifo that never had a writer
    // reports no hang-up, so poll waits for the line.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~ChildReady() { ::close(fd_); }
  ChildReady(const ChildReady&) = delete;
  ChildReady& operator=(const ChildReady&) = delete;
  const std::string& path() const { return path_; }
  bool await() const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 20'000) == 1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Whether `pid` is a process that runs (a zombie does not).
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' &&
         text[end + 2] != 'X';
}

// Whether the process `pid` ends (or has ended) within `limit`; waits for its end, not a timer.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd end{fd, POLLIN, 0};
  const bool ended = ::poll(&end, 1, static_cast<int>(limit.count())) == 1;
  ::close(fd);
  return ended;
}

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

TEST(SysProcess, SearchPathIsTheChildsPathThenTheClients) {
  EXPECT_EQ(ostrel::sys::programSearchPath({}, "/usr/bin:/bin"), "/usr/bin:/bin:/usr/bin:/bin");
  EXPECT_EQ(
      ostrel::sys::programSearchPath({{"A", "1"}, {"PATH", "/venv/bin:/usr/bin"}}, "/usr/bin"),
      "/venv/bin:/usr/bin:/usr/bin");
  // A later entry wins, as it does in the child's environment.
  EXPECT_EQ(ostrel::sys::programSearchPath({{"PATH", "/a"}, {"PATH", "/b"}}, "/c"), "/b:/c");
  EXPECT_EQ(ostrel::sys::programSearchPath({{"PATH", ""}}, "/c"), ":/c");
}

// A virtual environment's own programs win over the client's of the same name.
TEST(SysProcess, ProgramIsLookedUpOnTheChildsPathFirst) {
  TempFolder childBin, clientBin;
  writeExecutable(childBin.path() / "ostrel-probe-tool", "#!/bin/sh\nprintf child\n");
  writeExecutable(clientBin.path() / "ostrel-probe-tool", "#!/bin/sh\nprintf client\n");
  ScopedEnv path("PATH", (clientBin.str() + ":" + std::getenv("PATH")).c_str());
  ProcessSpec spec = captured("ostrel-probe-tool", {});
  spec.env = {{"PATH", childBin.str() + ":/usr/bin:/bin"}};
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.output, "child");
}

// ... and a PATH given to the child cannot hide the client's programs.
TEST(SysProcess, ProgramIsFoundOnTheClientsPathWhenTheChildsHasNone) {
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
  TempFolder dir;
  const ChildReady ready(dir.path());
  std::thread stopper([&] {
    EXPECT_TRUE(ready.await());
    ostrel::sys::terminateRunningChildren(std::chrono::milliseconds(2000));
  });
  auto result = ostrel::sys::systemProcessRunner().run(
      captured("sh", {"-c", "echo > \"$0\"; exec sleep 30", ready.path()}));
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

// SIGTERM sent to the client (as a service manager or an IDE does) reaches the child's whole
// process group: what the child started ends too, and the result names the signal.
TEST(SysProcessDeathTest, SignalsSentToTheClientReachTheChildsGroup) {
  TempFolder dir;
  const fs::path background = dir.path() / "background";
  EXPECT_EXIT(
      {
        ostrel::sys::startStopSignals();
        const ChildReady ready(dir.path());
        std::thread sender([&] {
          if (ready.await()) ::kill(::getpid(), SIGTERM);
        });
        ProcessSpec spec = captured("sh", {"-c", "sleep 30 & echo $! > \"$1\"; echo > \"$0\"; wait",
                                           ready.path(), background.string()});
        spec.afterStopSignal = ostrel::sys::AfterStopSignal::Report;
        auto result = ostrel::sys::systemProcessRunner().run(spec);
        sender.join();
        const pid_t sleeper = std::stoi(ostrel::testing::readFile(background));
        std::fprintf(stderr, "outcome=%d signal=%d received=%d sleeper=%s\n",
                     static_cast<int>(result.outcome), result.exitCode, result.receivedSignal,
                     endsWithin(sleeper, std::chrono::seconds(20)) ? "gone" : "alive");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "outcome=1 signal=" + std::to_string(SIGTERM) + " received=" + std::to_string(SIGTERM) +
          " sleeper=gone");
}

// A stop signal ends the client too, but only once the child it was passed on to has ended.
TEST(SysProcessDeathTest, StopSignalEndsTheClientAfterTheChild) {
  TempFolder dir;
  const fs::path done = dir.path() / "done";
  EXPECT_EXIT(
      {
        ostrel::sys::startStopSignals();
        const ChildReady ready(dir.path());
        std::thread sender([&] {
          if (ready.await()) ::kill(::getpid(), SIGTERM);
        });
        sender.detach();
        // The child's trap runs only between the commands of its loop, and takes its time.
        ostrel::sys::systemProcessRunner().run(
            captured("sh", {"-c",
                            "trap 'sleep 0.3; touch \"$1\"; exit 0' TERM; echo > \"$0\"; "
                            "while :; do sleep 0.05; done",
                            ready.path(), done.string()}));
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The child handled the signal slowly and the client waited for it.
  EXPECT_TRUE(fs::exists(done));
}

// The client's fds beyond the standard three, even those opened without close-on-exec (as
// libcurl's socket pair is), never reach a child.
TEST(SysProcess, ChildGetsOnlyTheThreeStandardDescriptors) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ProcessSpec spec = captured(
      "sh", {"-c", "for fd in \"$@\"; do [ -e /proc/self/fd/$fd ] && printf '%s ' $fd; done", "sh",
             "0", "1", "2", std::to_string(pair[0]), std::to_string(pair[1])});
  spec.stdinMode = Stream::Discard;
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(result.output, "0 1 2 ");
}

// Under nohup (or `trap '' HUP`) the children survive a hang-up as the client does; what the
// client itself ignores is not handed on. An inherited SIGCHLD "ignore" would discard every
// child's status: the client puts it back at start-up. The client never dumps core.
TEST(SysProcessDeathTest, StartUpSettlesSignalsAndCoreDumps) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGCHLD, SIG_IGN);
        ostrel::sys::prepareProcess();
        ::signal(SIGUSR1, SIG_IGN);
        auto& runner = ostrel::sys::systemProcessRunner();
        auto survives = [&runner](const std::string& name) {
          return runner.run(captured("sh", {"-c", "kill -" + name + " $$; printf alive"})).output ==
                 "alive";
        };
        std::fprintf(stderr, "hup=%d usr1=%d status=%d dumpable=%d\n", survives("HUP"),
                     survives("USR1"), runner.run(captured("sh", {"-c", "exit 3"})).exitCode,
                     ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "hup=1 usr1=0 status=3 dumpable=0");
}

// The set of running children holds only unreaped ones: a child's number is let go before it is
// reaped, so a signal meant for it can never reach another process that got the number since.
TEST(SysProcess, RunningChildrenAreNeverReapedOnes) {
  std::atomic<bool> done{false};
  std::atomic<int> visits{0}, reaped{0};
  std::thread checker([&] {
    while (!done.load()) {
      ostrel::sys::visitWatchedChildren([&](int pid) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
            errno == ECHILD) {
          ++reaped;
        }
        ++visits;
      });
      std::this_thread::yield();
    }
  });
  auto& runner = ostrel::sys::systemProcessRunner();
  for (int i = 0; i < 2000 && (i < 200 || visits.load() < 20); ++i)
    runner.run(captured("true", {}));
  done = true;
  checker.join();
  EXPECT_GE(visits.load(), 20);
  EXPECT_EQ(reaped.load(), 0);
}

// What a child leaves running in its group: killed with the child's time limit, and with its end
// when its ProcessSpec asks for that (probes, trial runs); left alone otherwise.
TEST(SysProcess, LeftOverProcessesOfTheChildsGroup) {
  struct Case {
    const char* name;
    ostrel::sys::LeftOverProcesses leftOver;
    std::chrono::milliseconds timeLimit;
    const char* command;
    bool survives;
  };
  const Case cases[] = {
      {"kept", ostrel::sys::LeftOverProcesses::Keep, std::chrono::milliseconds(0),
       "sleep 30 >/dev/null & echo $!", true},
      {"killed", ostrel::sys::LeftOverProcesses::Kill, std::chrono::milliseconds(0),
       "sleep 30 >/dev/null & echo $!", false},
      {"timed out", ostrel::sys::LeftOverProcesses::Keep, std::chrono::milliseconds(500),
       "sleep 30 >/dev/null & echo $!; exec sleep 30", false},
  };
  for (const Case& c : cases) {
    ProcessSpec spec = captured("sh", {"-c", c.command});
    spec.leftOver = c.leftOver;
    spec.timeLimit = c.timeLimit;
    auto result = ostrel::sys::systemProcessRunner().run(spec);
    const pid_t sleeper = std::stoi(result.output);
    if (c.survives) {
      EXPECT_TRUE(runs(sleeper)) << c.name;
      ::kill(sleeper, SIGKILL);
    } else {
      EXPECT_TRUE(endsWithin(sleeper, std::chrono::seconds(20))) << c.name;
    }
  }
}

// Waiting for the output of a child that has ended (a process it left behind holds the pipe)
// sleeps: it does not spin on the child's end, which stays readable.
TEST(SysProcess, WaitingForOutputAfterTheChildEndedUsesNoProcessorTime) {
  ProcessSpec spec = captured("sh", {"-c", "sleep 1 & echo ended"});
  spec.timeLimit = std::chrono::seconds(20);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto result = ostrel::sys::systemProcessRunner().run(spec);
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(result.output, "ended\n");
  auto cpu = [](const rusage& usage) {
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  // A loop polling the ended child for the second that the sleep holds the pipe burns it whole.
  EXPECT_LT(cpu(after) - cpu(before), std::chrono::milliseconds(300));
}

// Where the system cannot close a child's other descriptors itself, the runner marks them all
// close-on-exec first.
TEST(SysProcess, CloseOnExecFromMarksEveryDescriptorFromTheLowest) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ostrel::sys::closeOnExecFrom(pair[1]);
  EXPECT_EQ(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(pair[1], F_GETFD) & FD_CLOEXEC, 0);
  ::close(pair[0]);
  ::close(pair[1]);
}
