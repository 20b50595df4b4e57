#include "sys/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "error.hpp"
#include "sys/paths.hpp"
#include "sys/startup.hpp"
#include "sys/stop_signals.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

extern char** environ;

namespace ostrel::sys {

void ProcessResult::check() const {
  if (!ok()) throw SystemError(error);
}

namespace {

// The signals a child starts with at their default: all but those the client was started with
// ignored and still ignores (a child of `nohup ostrel-cli ...` must survive the hang-up too).
// Handlers need no reset: exec puts them back to the default by itself.
sigset_t childDefaultSignals() {
  sigset_t signals;
  sigfillset(&signals);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (!inheritedAsIgnored(sig) || ::sigaction(sig, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) sigdelset(&signals, sig);
  }
  return signals;
}

// posix_spawn attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  // `terminalFd`: the terminal whose foreground the child's group gets, -1 for none.
  explicit SpawnSetup(int terminalFd) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // A group of its own: a stop reaches everything the child started, and nothing else.
    posix_spawnattr_setpgroup(&attr, 0);
    if (terminalFd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminalFd);
    sigset_t byDefault = childDefaultSignals();
    posix_spawnattr_setsigdefault(&attr, &byDefault);
    // What the client blocks (around its temporary files, in its helper threads) is its own.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  void redirect(int fd, Stream mode, int captureFd) {
    if (mode == Stream::Discard) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (mode == Stream::Capture) {
      posix_spawn_file_actions_adddup2(&actions, captureFd, fd);
    }
  }
  // After the redirections: the child gets its three standard streams and nothing else, whatever
  // the client or a library of it opened without close-on-exec (libcurl's wake-up socket pair).
  void closeOtherDescriptors() {
    if (canCloseDescriptorsInChild()) {
      posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    } else {
      closeOnExecFrom(3);
    }
  }

 private:
  // glibc closes them in the child with close_range or, failing that, through /proc/self/fd;
  // with neither (a kernel before 5.9 without /proc mounted) starting the child would fail.
  static bool canCloseDescriptorsInChild() {
    static const bool can =
        ::syscall(SYS_close_range, ~0U, ~0U, 0) == 0 || ::access("/proc/self/fd", R_OK) == 0;
    return can;
  }
};

// The descriptor of the terminal a child is given (see systemProcessRunner), or -1.
int terminalToHandOver(const ProcessSpec& spec) {
  if (spec.stdinMode != Stream::Inherit || spec.timeLimit.count() > 0) return -1;
  if (::isatty(STDIN_FILENO) != 1) return -1;
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground == ::getpgrp() ? STDIN_FILENO : -1;
}

// Makes the client's group the foreground of the terminal `fd` again, where the group `from`
// still has it (a shell may have taken it meanwhile). SIGTTOU is blocked for the call: the client
// is a background job of that terminal until then.
void takeTerminalBack(int fd, pid_t from) {
  if (::tcgetpgrp(fd) != from) return;
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  ::tcsetpgrp(fd, ::getpgrp());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The child `pid`, holding the terminal `fd`, was stopped (Ctrl-Z): the client stops too, as
// its shell expects of a job, with the terminal back in its own group; once continued, it gives
// the terminal to the child again (when it has it) and continues the child's group.
void stopWithChild(pid_t pid, int fd) {
  takeTerminalBack(fd, pid);
  ::raise(SIGTSTP);
  if (::tcgetpgrp(fd) == ::getpgrp()) {
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetpgrp(fd, pid);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ::kill(-pid, SIGCONT);
}

// The client's environment without the variables named in `removed`.
std::vector<std::string> currentEnvironment(const std::vector<std::string>& removed) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) entries.emplace_back(*e);
  }
  return entries;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return out;
}

// Waits until the child `pid` has ended, leaving it unreaped: until it is reaped its number
// cannot be given to another process, so signalling it stays safe. A child holding the terminal
// `terminalFd` (-1: none) that is stopped stops the client with it (stopWithChild).
void awaitExit(pid_t pid, int terminalFd = -1) {
  const int options = WEXITED | WNOWAIT | (terminalFd >= 0 ? WSTOPPED : 0);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, options) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (info.si_code != CLD_STOPPED) return;
    // Take this stop's report, so that the next wait is for what comes after it.
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG);
    stopWithChild(pid, terminalFd);
  }
}

// Reaps the ended child `pid`; its wait status, or -1.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(), at least 0.
int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// True when the child `pid` has ended; it stays unreaped.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until the child `pid` has ended or `deadline` has passed, collecting what it writes to
// `captureFd` (-1: nothing captured) into `output`. Returns true when the child ended (it is
// not reaped yet), false when the deadline passed first.
bool awaitEnd(pid_t pid, int captureFd, std::string& output, Clock::time_point deadline) {
  // A pidfd becomes readable when the child ends; without one, look every 10 ms.
  UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool ended = false;
  char buffer[8192];
  while (!ended || captureFd >= 0) {
    if (Clock::now() >= deadline) return ended;
    // A pidfd stays readable once the child has ended: from then on only the output is waited
    // for (a process the child left behind may still hold the pipe).
    const int endFd = ended ? -1 : pidFd.get();
    pollfd fds[2] = {{captureFd, POLLIN, 0}, {endFd, POLLIN, 0}};
    int timeout = !ended && pidFd.get() < 0 ? std::min(msUntil(deadline), 10) : msUntil(deadline);
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return ended;
    if (!ended) ended = pidFd.get() >= 0 ? fds[1].revents != 0 : hasEnded(pid);
    if (captureFd >= 0 && ready > 0 && fds[0].revents != 0) {
      ssize_t n = ::read(captureFd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        captureFd = -1;
      }
    }
  }
  return true;
}

std::string secondsText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

void describeEnd(int status, ProcessResult& result) {
  if (status == -1) {
    result.outcome = ProcessResult::Outcome::Exited;
    result.exitCode = -1;
    result.error = "wait failed: " + errnoText(errno);
  } else if (WIFSIGNALED(status)) {
    result.outcome = ProcessResult::Outcome::Signalled;
    result.exitCode = WTERMSIG(status);
    result.error = "signal: " + lowerFirst(strsignal(WTERMSIG(status)));
  } else {
    result.outcome = ProcessResult::Outcome::Exited;
    result.exitCode = WEXITSTATUS(status);
    if (result.exitCode != 0) result.error = "exit status " + std::to_string(result.exitCode);
  }
}

// Kills the overdue child `pid` and its group (leaving it unreaped) and reports the time limit.
void timedOut(pid_t pid, std::chrono::milliseconds limit, ProcessResult& result) {
  ::kill(-pid, SIGKILL);
  awaitExit(pid);
  result.outcome = ProcessResult::Outcome::TimedOut;
  result.exitCode = -1;
  result.error = "timed out after " + secondsText(limit);
}

ProcessResult notStarted(std::string error, bool notFound) {
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::NotStarted;
  result.exitCode = -1;
  result.error = std::move(error);
  result.programNotFound = notFound;
  return result;
}

// The program `spec` names, as the runner looks it up; "" when it is not found.
std::string resolveProgram(const ProcessSpec& spec) {
  const char* clientPath = std::getenv("PATH");
  return lookPath(spec.program, programSearchPath(spec.env, clientPath ? clientPath : ""));
}

class SystemProcessRunner : public ProcessRunner {
 public:
  ProcessResult run(const ProcessSpec& spec) override {
    // Our own buffered output must reach the terminal before the child's.
    std::cout.flush();
    std::fflush(nullptr);

    std::string path = resolveProgram(spec);
    if (path.empty()) {
      return notStarted("exec: \"" + spec.program + "\": executable file not found in $PATH", true);
    }

    UniqueFd readEnd, writeEnd;
    if (spec.stdoutMode == Stream::Capture) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        return notStarted("cannot create pipe: " + errnoText(errno), false);
      }
      readEnd.reset(fds[0]);
      writeEnd.reset(fds[1]);
    }

    const int terminalFd = terminalToHandOver(spec);
    SpawnSetup setup(terminalFd);
    setup.redirect(0, spec.stdinMode == Stream::Capture ? Stream::Inherit : spec.stdinMode, -1);
    setup.redirect(1, spec.stdoutMode, writeEnd.get());
    setup.redirect(2, spec.stderrMode == Stream::Capture ? Stream::Inherit : spec.stderrMode, -1);
    setup.closeOtherDescriptors();

    std::vector<std::string> envEntries =
        mergeEnvironment(currentEnvironment(spec.removedEnv), spec.env);
    std::vector<char*> envp;
    for (auto& e : envEntries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    argStrings.push_back(spec.program);
    argStrings.insert(argStrings.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc;
    {
      // Watched from its start: a stop signal arriving meanwhile waits, then reaches it.
      StopSignalsHeld held;
      rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      if (rc == 0) watchChild(pid, terminalFd);
    }
    if (rc != 0) {
      return notStarted("cannot start " + spec.program + ": " + errnoText(rc), rc == ENOENT);
    }
    writeEnd.reset();
    ProcessResult result;
    awaitChild(spec, pid, terminalFd, readEnd.get(), result);
    int received;
    {
      StopSignalsHeld held;
      if (terminalFd >= 0) takeTerminalBack(terminalFd, pid);
      // Until it is reaped the child's number (and its group's) is ours; afterwards another
      // process may get it, so it is let go of first.
      received = unwatchChild(pid);
      const bool stopped = received != 0 || result.outcome == ProcessResult::Outcome::TimedOut;
      if (stopped || spec.leftOver == LeftOverProcesses::Kill) ::kill(-pid, SIGKILL);
    }
    int status = reap(pid);
    if (result.outcome != ProcessResult::Outcome::TimedOut) describeEnd(status, result);
    // The terminal's Ctrl-C or Ctrl-\ that ended a child holding it was the user's stop of the
    // client too, as when both shared the terminal.
    if (received == 0 && terminalFd >= 0 && result.outcome == ProcessResult::Outcome::Signalled &&
        (result.exitCode == SIGINT || result.exitCode == SIGQUIT)) {
      received = result.exitCode;
    }
    result.receivedSignal = received;
    if (received != 0 && spec.afterStopSignal == AfterStopSignal::EndClient) endBySignal(received);
    return result;
  }

 private:
  // Waits until the child `pid` has ended (it stays unreaped), collecting its captured output
  // from `captureFd` and enforcing the process's time limit.
  static void awaitChild(const ProcessSpec& spec, pid_t pid, int terminalFd, int captureFd,
                         ProcessResult& result) {
    if (spec.stdoutMode != Stream::Capture) captureFd = -1;
    if (spec.timeLimit.count() > 0) {
      if (!awaitEnd(pid, captureFd, result.output, Clock::now() + spec.timeLimit)) {
        timedOut(pid, spec.timeLimit, result);
      }
      return;
    }
    if (captureFd >= 0) result.output = readAll(captureFd);
    awaitExit(pid, terminalFd);
  }
};

}  // namespace

ProcessRunner& systemProcessRunner() {
  static SystemProcessRunner runner;
  return runner;
}

std::string lookPath(const std::string& program, const std::string& searchPath) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string dir = searchPath.substr(start, end - start);
    // An empty element would mean the working folder: never run programs from there implicitly.
    if (!dir.empty() && isExecutableFile(dir + "/" + program)) return dir + "/" + program;
    start = end + 1;
  }
  return "";
}

std::string programSearchPath(const std::vector<std::pair<std::string, std::string>>& env,
                              const std::string& clientPath) {
  const std::string* childPath = &clientPath;
  for (const auto& [name, value] : env) {
    if (name == "PATH") childPath = &value;
  }
  return *childPath + ":" + clientPath;
}

std::vector<std::string> mergeEnvironment(
    const std::vector<std::string>& base,
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> merged;
  std::unordered_map<std::string, size_t> position;
  auto put = [&](const std::string& name, std::string entry) {
    auto [it, inserted] = position.emplace(name, merged.size());
    if (inserted) {
      merged.push_back(std::move(entry));
    } else {
      merged[it->second] = std::move(entry);
    }
  };
  for (const auto& entry : base) put(entry.substr(0, entry.find('=')), entry);
  for (const auto& [name, value] : extra) put(name, name + "=" + value);
  return merged;
}

void terminateRunningChildren(std::chrono::milliseconds grace) {
  visitWatchedChildren([](int pid) { ::kill(-pid, SIGTERM); });
  awaitNoWatchedChildren(static_cast<long>(grace.count()));
}

void closeOnExecFrom(int lowest) {
  struct rlimit limit {};
  int highest = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
  }
  for (int fd = lowest; fd < highest; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace ostrel::sys
