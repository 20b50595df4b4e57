#pragma once
// Child processes started with posix_spawn: never through a shell, a program name without "/"
// looked up on the child's PATH and then on the client's own, the child's environment made of
// the client's own plus extra entries, no descriptor above 2 handed on. Commands build a
// ProcessSpec, then hand it to a ProcessRunner.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::sys {

// What a child's standard stream is connected to.
enum class Stream {
  Inherit,  // the client's own stream (the child shares the terminal)
  Discard,  // /dev/null
  Capture,  // standard output only: collected into ProcessResult::output
};

// What follows when SIGINT, SIGTERM or SIGHUP reaches the client while it waits for a child. The
// signal is always passed on to the child (unless the terminal sent it to both) and the child is
// waited for, so that no child is left running without its client.
enum class AfterStopSignal {
  EndClient,  // once the child has ended, the client ends of the signal (see endBySignal)
  Report,     // the result names it (receivedSignal) and the caller ends the client
};

// A prepared child process. Building one starts nothing.
struct ProcessSpec {
  // The program as the caller named it. A name without "/" is looked up on the child's PATH (the
  // one `env` gives it, else the client's) and then on the client's own PATH.
  std::string program;
  // The arguments after the program.
  std::vector<std::string> args;
  // Entries added on top of the client's own environment, in order; for a name given more than
  // once (also one the client already has) the later entry wins.
  std::vector<std::pair<std::string, std::string>> env;
  // Names of the client's own variables the child does not inherit (entries of `env` still
  // apply).
  std::vector<std::string> removedEnv;
  Stream stdinMode = Stream::Inherit;   // Inherit or Discard
  Stream stdoutMode = Stream::Inherit;  // Inherit, Discard or Capture
  Stream stderrMode = Stream::Inherit;  // Inherit or Discard
  // Zero: no limit. Otherwise a child still running after this time is killed (SIGKILL) and
  // reported as TimedOut.
  std::chrono::milliseconds timeLimit{0};
  AfterStopSignal afterStopSignal = AfterStopSignal::EndClient;
};

// How a child process ended.
struct ProcessResult {
  enum class Outcome { Exited, Signalled, NotStarted, TimedOut };
  Outcome outcome = Outcome::Exited;
  int exitCode = 0;  // Exited: the exit status; Signalled: the signal number
  // Empty when the child exited with status 0. Otherwise "exit status N", "signal: <name>",
  // "timed out after N s", or the start error; a program that was not found on PATH gives
  // `exec: "<name>": executable file not found in $PATH`.
  std::string error;
  std::string output;            // captured standard output (Stream::Capture), unchanged
  bool programNotFound = false;  // the start failed because the program was not found
  // With AfterStopSignal::Report: the last of SIGINT, SIGTERM, SIGHUP that reached the client
  // while it waited (passed on to the child unless the terminal had sent it to both); 0 for none.
  int receivedSignal = 0;

  // True when the child could not be started at all (not found, not executable, ...).
  bool notStarted() const { return outcome == Outcome::NotStarted; }

  // True when the child started and exited with status 0.
  bool ok() const { return error.empty(); }
  // Throws ostrel::Error(error) unless ok().
  void check() const;
};

// Starts prepared child processes and waits for their end. The seam for unit tests.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs `spec` to its end and reports how it ended; a failed start is reported in the result,
  // not thrown.
  virtual ProcessResult run(const ProcessSpec& spec) = 0;
};

// The real runner: flushes the client's own output, then posix_spawn and waitpid. The child gets
// the client's signal mask emptied and every signal at its default, except those the client was
// started with ignored and still ignores (see inheritedAsIgnored).
ProcessRunner& systemProcessRunner();

// Resolves `program`: unchanged when it contains "/", else the first executable regular file of
// that name in the folders of `searchPath` (empty elements are skipped: the working folder is
// never searched implicitly). Returns "" when nothing is found.
std::string lookPath(const std::string& program, const std::string& searchPath);

// The folders the runner looks a program up in for a child with the extra environment `env`:
// the child's PATH (the last PATH entry of `env`, else `clientPath`), then `clientPath`, so a
// program of the child's own environment wins (a virtual environment's python) and a PATH given
// to the child cannot hide the client's programs.
std::string programSearchPath(const std::vector<std::pair<std::string, std::string>>& env,
                              const std::string& clientPath);

// The child's environment: `base` ("NAME=value" entries) followed by `extra`, where a later
// entry replaces an earlier one of the same name (keeping the earlier one's position).
std::vector<std::string> mergeEnvironment(
    const std::vector<std::string>& base,
    const std::vector<std::pair<std::string, std::string>>& extra);

// Ends the process the way `signal` ends it by default (the parent sees "killed by signal"),
// after removing the registered temporary paths and flushing standard output; a signal whose
// default is not to end the process gives exit status 128 + signal. Only for the stop signals
// that reached the client (SIGINT, SIGTERM, SIGHUP): never one that dumps core. Does not return.
[[noreturn]] void endBySignal(int signal);

// Calls `visit` with the id of every child the system runner is waiting for right now, under the
// lock that keeps them unreaped: none of the ids can belong to another process meanwhile.
void visitRunningChildren(const std::function<void(int pid)>& visit);

// Sends SIGTERM to every child that the system runner is currently waiting for and waits up to
// `grace` for them to end. Safe to call from any thread; used before a fatal exit so a
// foreground app is not orphaned.
void terminateRunningChildren(std::chrono::milliseconds grace);

}  // namespace ostrel::sys
