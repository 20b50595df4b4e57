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
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

extern char** environ;

namespace ostrel::sys {

void ProcessResult::check() const {
  if (!ok()) throw Error(error);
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

// posix_spawn attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Signals the client ignores or blocks must not stay ignored or blocked in the child.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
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

int waitForChild(pid_t pid) {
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

// Signal forwarding while the runner waits for a foreground child. The handler only reads and
// writes lock-free atomics and calls kill(), so it is async-signal-safe.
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
  explicit SignalForwarder(SignalForwarding mode) : active_(mode == SignalForwarding::On) {
    if (!active_) return;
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
    if (!active_) return;
    forwardPid.store(0);
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
      ::sigaction(kForwardedSignals[i], &previous_[i], nullptr);
    }
  }
  SignalForwarder(const SignalForwarder&) = delete;
  SignalForwarder& operator=(const SignalForwarder&) = delete;

  // Passes signals on to `pid` from now on, and the ones that arrived before it was known.
  void forwardTo(pid_t pid) {
    if (!active_) return;
    forwardPid.store(pid);
    // Either the handler saw the pid or we see its signal here: none is lost.
    if (int sig = unforwardedSignal.load(); sig != 0) ::kill(pid, sig);
  }

  int received() const { return active_ ? receivedSignal.load() : 0; }

 private:
  bool active_;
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

// Kills the overdue child `pid`, reaps it and reports the time limit.
void timedOut(pid_t pid, std::chrono::milliseconds limit, ProcessResult& result) {
  ::kill(pid, SIGKILL);
  waitForChild(pid);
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

class SystemProcessRunner : public ProcessRunner {
 public:
  ProcessResult run(const ProcessSpec& spec) override {
    // Our own buffered output must reach the terminal before the child's.
    std::cout.flush();
    std::fflush(nullptr);

    const char* searchPath = std::getenv("PATH");
    std::string path = lookPath(spec.program, searchPath ? searchPath : "");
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

    SignalForwarder forwarder(spec.signals);
    pid_t pid = 0;
    auto& children = runningChildren();
    int rc;
    {
      // Registered under the lock so a concurrent terminateRunningChildren sees it.
      std::lock_guard lock(children.mutex);
      rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      if (rc == 0) children.pids.insert(pid);
    }
    if (rc != 0) {
      return notStarted("cannot start " + spec.program + ": " + errnoText(rc), rc == ENOENT);
    }
    forwarder.forwardTo(pid);

    ProcessResult result;
    writeEnd.reset();
    int status = 0;
    if (spec.timeLimit.count() > 0) {
      int captureFd = spec.stdoutMode == Stream::Capture ? readEnd.get() : -1;
      if (awaitEnd(pid, captureFd, result.output, Clock::now() + spec.timeLimit)) {
        status = waitForChild(pid);
      } else {
        timedOut(pid, spec.timeLimit, result);
      }
    } else {
      if (spec.stdoutMode == Stream::Capture) result.output = readAll(readEnd.get());
      status = waitForChild(pid);
    }
    {
      std::lock_guard lock(children.mutex);
      children.pids.erase(pid);
    }
    children.ended.notify_all();
    if (result.outcome != ProcessResult::Outcome::TimedOut) describeEnd(status, result);
    result.receivedSignal = forwarder.received();
    return result;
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

void terminateRunningChildren(std::chrono::milliseconds grace) {
  auto& children = runningChildren();
  std::unique_lock lock(children.mutex);
  for (pid_t pid : children.pids) ::kill(pid, SIGTERM);
  children.ended.wait_for(lock, grace, [&] { return children.pids.empty(); });
}

}  // namespace ostrel::sys
