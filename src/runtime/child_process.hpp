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
// passing SIGINT, SIGTERM and SIGHUP that reach the client on to it, and returns how it ended.
// A process that cannot be started at all (not found, not executable) throws Error with the
// start error.
sys::ProcessResult runAppProcess(sys::ProcessSpec process,
                                 sys::ProcessRunner& runner = sys::systemProcessRunner());

// When a signal reached the client while the app process of `result` ran and the app died of a
// signal, ends the client of the app's signal; so does an exit status of 128 + the received
// signal, which is how `docker run` reports a container that died of it. Returns otherwise (an
// app that exited by itself ends the command normally). Called once the app has ended and the
// reload watcher has stopped.
void endLikeAnInterruptedApp(const sys::ProcessResult& result);

}  // namespace ostrel::runtime
