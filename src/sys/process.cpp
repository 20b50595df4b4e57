#include "sys/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace ostrel::sys {

void ProcessResult::check() const {
  if (!ok()) throw Error(error);
}

namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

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

class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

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

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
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

void describeEnd(int status, ProcessResult& result) {
  if (status == -1) {
    result.outcome = ProcessResult::Outcome::Exited;
    result.exitCode = -1;
    result.error = "wait failed: " + lowerFirst(std::strerror(errno));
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

    ScopedFd readEnd, writeEnd;
    if (spec.stdoutMode == Stream::Capture) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        return notStarted("cannot create pipe: " + lowerFirst(std::strerror(errno)), false);
      }
      readEnd.reset(fds[0]);
      writeEnd.reset(fds[1]);
    }

    SpawnSetup setup;
    setup.redirect(0, spec.stdinMode == Stream::Capture ? Stream::Inherit : spec.stdinMode, -1);
    setup.redirect(1, spec.stdoutMode, writeEnd.get());
    setup.redirect(2, spec.stderrMode == Stream::Capture ? Stream::Inherit : spec.stderrMode, -1);

    std::vector<std::string> envEntries = mergeEnvironment(currentEnvironment(), spec.env);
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
    auto& children = runningChildren();
    int rc;
    {
      // Registered under the lock so a concurrent terminateRunningChildren sees it.
      std::lock_guard lock(children.mutex);
      rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      if (rc == 0) children.pids.insert(pid);
    }
    if (rc != 0) {
      return notStarted("cannot start " + spec.program + ": " + lowerFirst(std::strerror(rc)),
                        rc == ENOENT);
    }

    ProcessResult result;
    if (spec.stdoutMode == Stream::Capture) {
      writeEnd.reset();
      result.output = readAll(readEnd.get());
    }
    int status = waitForChild(pid);
    {
      std::lock_guard lock(children.mutex);
      children.pids.erase(pid);
    }
    children.ended.notify_all();
    describeEnd(status, result);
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

void terminateRunningChildren(std::chrono::milliseconds grace) {
  auto& children = runningChildren();
  std::unique_lock lock(children.mutex);
  for (pid_t pid : children.pids) ::kill(pid, SIGTERM);
  children.ended.wait_for(lock, grace, [&] { return children.pids.empty(); });
}

}  // namespace ostrel::sys
