#include "sys/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <unordered_map>

#include "error.hpp"
#include "sys/cleanup_registry.hpp"
#include "sys/startup.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

extern char** environ;

namespace ostrel::sys {

void ProcessResult::check() const {
  if (!ok()) throw SystemError(error);
}

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Children the system runner is waiting for, so a fatal exit can stop them first.
struct RunningChildren {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<pid_t> pids;
};

RunningChildren& runningChildren() {
  static RunningChildren children;
  return children;
}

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
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t byDefault = childDefaultSignals();
    posix_spawnattr_setsigdefault(&attr, &byDefault);
    // What the client blocks (around its temporary files, in its helper threads) is its own.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  void closeOtherDescriptors() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }
};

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
// cannot be given to another process, so signalling it stays safe.
void awaitExit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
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
    pollfd fds[2] = {{captureFd, POLLIN, 0}, {pidFd.get(), POLLIN, 0}};
    int timeout = pidFd.get() < 0 ? std::min(msUntil(deadline), 10) : msUntil(deadline);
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

// Signal forwarding while the runner waits for a child. The handler only reads and writes
// lock-free atomics and calls kill(), so it is async-signal-safe. The client's other threads
// block these signals, so the handler runs on the thread that waits.
constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<pid_t> forwardPid{0};
std::atomic<int> receivedSignal{0};
std::atomic<int> unforwardedSignal{0};

void onForwardedSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  receivedSignal.store(sig);
  // The terminal sends its signals (Ctrl-C, hang-up) to the whole foreground process group,
  // the child included: passing them on again would deliver them twice.
  if (info == nullptr || info->si_code != SI_KERNEL) {
    unforwardedSignal.store(sig);
    pid_t pid = forwardPid.load();
    if (pid > 0) ::kill(pid, sig);
  }
  errno = savedErrno;
}

// Installs the forwarding handlers for its lifetime; the previous ones come back afterwards.
class SignalForwarder {
 public:
  SignalForwarder() {
    receivedSignal.store(0);
    unforwardedSignal.store(0);
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
      ::sigaction(kForwardedSignals[i], nullptr, &previous_[i]);
      // A signal the client was started with ignored (nohup) stays ignored.
      if (!(previous_[i].sa_flags & SA_SIGINFO) && previous_[i].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_sigaction = onForwardedSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      ::sigaction(kForwardedSignals[i], &action, nullptr);
    }
  }
  ~SignalForwarder() {
    stop();
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
      ::sigaction(kForwardedSignals[i], &previous_[i], nullptr);
    }
  }
  SignalForwarder(const SignalForwarder&) = delete;
  SignalForwarder& operator=(const SignalForwarder&) = delete;

  // Passes signals on to `pid` from now on, and the ones that arrived before it was known.
  void forwardTo(pid_t pid) {
    forwardPid.store(pid);
    // Either the handler saw the pid or we see its signal here: none is lost.
    if (int sig = unforwardedSignal.load(); sig != 0) ::kill(pid, sig);
  }

  // Passes nothing on from now on; called before the child is reaped.
  void stop() { forwardPid.store(0); }

  int received() const { return receivedSignal.load(); }

 private:
  struct sigaction previous_[std::size(kForwardedSignals)]{};
};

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

// Kills the overdue child `pid` (leaving it unreaped) and reports the time limit.
void timedOut(pid_t pid, std::chrono::milliseconds limit, ProcessResult& result) {
  ::kill(pid, SIGKILL);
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

    SpawnSetup setup;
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

    ProcessResult result;
    int received = 0;
    {
      SignalForwarder forwarder;
      pid_t pid = 0;
      auto& children = runningChildren();
      int rc;
      {
        // Registered under the lock so a concurrent terminateRunningChildren sees it.
        std::lock_guard lock(children.mutex);
        rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(),
                           envp.data());
        if (rc == 0) children.pids.insert(pid);
      }
      if (rc != 0) {
        return notStarted("cannot start " + spec.program + ": " + errnoText(rc), rc == ENOENT);
      }
      forwarder.forwardTo(pid);
      writeEnd.reset();
      awaitChild(spec, pid, readEnd.get(), result);
      // Until it is reaped the child's number is ours; afterwards another process may get it, so
      // everything that signals this child lets go of it first.
      forwarder.stop();
      {
        std::lock_guard lock(children.mutex);
        children.pids.erase(pid);
      }
      children.ended.notify_all();
      int status = reap(pid);
      if (result.outcome != ProcessResult::Outcome::TimedOut) describeEnd(status, result);
      received = forwarder.received();
    }
    result.receivedSignal = received;
    if (received != 0 && spec.afterStopSignal == AfterStopSignal::EndClient) endBySignal(received);
    return result;
  }

 private:
  // Waits until the child `pid` has ended (it stays unreaped), collecting its captured output
  // from `captureFd` and enforcing the process's time limit.
  static void awaitChild(const ProcessSpec& spec, pid_t pid, int captureFd, ProcessResult& result) {
    if (spec.stdoutMode != Stream::Capture) captureFd = -1;
    if (spec.timeLimit.count() > 0) {
      if (!awaitEnd(pid, captureFd, result.output, Clock::now() + spec.timeLimit)) {
        timedOut(pid, spec.timeLimit, result);
      }
      return;
    }
    if (captureFd >= 0) result.output = readAll(captureFd);
    awaitExit(pid);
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

void endBySignal(int signal) {
  std::cout.flush();
  std::fflush(nullptr);
  removeRegisteredPaths();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // A signal whose default is not to end the process: end with the shell's convention.
  std::_Exit(128 + signal);
}

void visitRunningChildren(const std::function<void(int pid)>& visit) {
  auto& children = runningChildren();
  std::lock_guard lock(children.mutex);
  for (pid_t pid : children.pids) visit(pid);
}

void terminateRunningChildren(std::chrono::milliseconds grace) {
  auto& children = runningChildren();
  std::unique_lock lock(children.mutex);
  for (pid_t pid : children.pids) ::kill(pid, SIGTERM);
  children.ended.wait_for(lock, grace, [&] { return children.pids.empty(); });
}

}  // namespace ostrel::sys
