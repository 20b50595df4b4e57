#pragma once
// Child processes started with posix_spawn: never through a shell, a program name without "/"
// looked up on the child's PATH and then on the client's own, the child's environment made of
// the client's own plus extra entries, no descriptor above 2 handed on. Commands build a
// ProcessSpec, then hand it to a ProcessRunner.
#include <chrono>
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

// What follows when a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) reaches the client while it
// waits for a child. The signal is passed on to the child's process group (see
// sys/stop_signals.hpp) and the child is waited for, so that no child is left running without
// its client; whatever is left of the group once the child has ended is killed.
enum class AfterStopSignal {
  EndClient,  // once the child has ended, the client ends of the signal (see endBySignal)
  Report,     // the result names it (receivedSignal) and the caller ends the client
};

// What becomes of the processes a child leaves running in its group when it ends by itself.
enum class LeftOverProcesses {
  Keep,  // they run on (a program the user ran may start a background job on purpose)
  Kill,  // they are killed with the child's end (a probe or a trial run of a downloaded program)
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
  // What happens to the rest of the child's process group (what it started and left running)
  // once the child has ended normally. After a stop signal or the time limit it is always killed.
  LeftOverProcesses leftOver = LeftOverProcesses::Keep;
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
  // With AfterStopSignal::Report: the last stop signal that reached the client while it waited
  // (passed on to the child), or the SIGINT or SIGQUIT that the terminal sent to a child it was
  // given (as if the client had shared the terminal with it); 0 for none.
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

// The real runner: flushes the client's own output, then posix_spawn and waitpid. The child leads
// a process group of its own, gets the client's signal mask emptied and every signal at its
// default, except those the client was started with ignored and still ignores (see
// inheritedAsIgnored). A child that reads the client's standard input from the terminal whose
// foreground the client has (and has no time limit) is given that foreground for its group, as a
// shell gives it to a job: it reads keys and sets the terminal's modes (docker -it, a Python
// prompt, a debugger), the terminal's Ctrl-C and Ctrl-\ reach it alone, and Ctrl-Z stops it and
// then the client; the client takes the terminal back when the child ends.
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

// Sends SIGTERM to the process group of every child that the system runner is currently waiting
// for and waits up to `grace` for them to end. Safe to call from any thread; used before a fatal
// exit so a foreground app is not orphaned.
void terminateRunningChildren(std::chrono::milliseconds grace);

// Sets close-on-exec on every descriptor from `lowest` up to the descriptor limit: what the runner
// does before starting a child when the system can close them in the child neither with
// close_range (Linux 5.9) nor through /proc/self/fd.
void closeOnExecFrom(int lowest);

}  // namespace ostrel::sys
