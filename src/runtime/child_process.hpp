#pragma once
// Shared vocabulary of the local runtime's child processes: environment and volume maps, the
// merge rule for developer-given entries, and the one-line printable form of a prepared
// process (--echo-command, verbose check-system).
#include <map>
#include <string>

#include "sys/process.hpp"

namespace ostrel::runtime {

// Variable name -> value handed to an app. Iterated in name order; no caller may rely on it.
using EnvironmentMap = std::map<std::string, std::string>;
// Host path -> path inside the container.
using VolumeMap = std::map<std::string, std::string>;

// Copies every entry of `source` into `destination`, replacing entries with the same key.
void combine(std::map<std::string, std::string>& destination,
             const std::map<std::string, std::string>& source);

// The program as the caller named it and every argument, each preceded by one blank; an element
// containing a blank is wrapped in double quotes (nothing else is quoted or escaped). The
// environment is not shown.
std::string printableCommand(const sys::ProcessSpec& process);

// Runs the app process `process` (start, run, test, fix) in the foreground through `runner`,
// passing SIGINT, SIGTERM and SIGHUP that reach the client on to it and reporting them in the
// result (the caller ends the client with endLikeTheApp), and returns how it ended. A process
// that cannot be started at all (not found, not executable) throws Error with the start error.
sys::ProcessResult runAppProcess(sys::ProcessSpec process, sys::ProcessRunner& runner);

// Ends the client the way the app process of `result` ended, once the app has ended and the
// reload watcher has stopped. When the app died of the stop signal that reached the client (or,
// from `docker run`, exited with 128 + that signal), the client ends of that signal; a signal the
// client did not receive (the app crashed, or was killed by another process) is never raised on
// the client: it ends with status 128 + the signal. Any other status but 0 is thrown as
// ExitStatus (no message: the app has said why). Returns for status 0, so an app that handled
// the signal and exited by itself with 0 ends the command normally.
void endLikeTheApp(const sys::ProcessResult& result);

}  // namespace ostrel::runtime
