#include "runtime/child_process.hpp"

#include "error.hpp"
#include "exit_status.hpp"
#include "sys/stop_signals.hpp"

namespace ostrel::runtime {

void combine(std::map<std::string, std::string>& destination,
             const std::map<std::string, std::string>& source) {
  for (const auto& [key, value] : source) destination[key] = value;
}

std::string printableCommand(const sys::ProcessSpec& process) {
  std::string line;
  auto append = [&line](const std::string& element) {
    if (element.find(' ') == std::string::npos) {
      line += " " + element;
    } else {
      line += " \"" + element + "\"";
    }
  };
  append(process.program);
  for (const auto& arg : process.args) append(arg);
  return line;
}

sys::ProcessResult runAppProcess(sys::ProcessSpec process, sys::ProcessRunner& runner) {
  // The caller ends the client itself, after stopping the reload watcher.
  process.afterStopSignal = sys::AfterStopSignal::Report;
  sys::ProcessResult result = runner.run(process);
  if (result.notStarted()) throw Error(result.error);
  return result;
}

void endLikeTheApp(const sys::ProcessResult& result) {
  using Outcome = sys::ProcessResult::Outcome;
  const int received = result.receivedSignal;
  if (received != 0) {
    if (result.outcome == Outcome::Signalled && result.exitCode == received) {
      sys::endBySignal(received);
    }
    // `docker run` reports a container that died of signal N as status 128 + N.
    if (result.outcome == Outcome::Exited && result.exitCode == 128 + received) {
      sys::endBySignal(received);
    }
  }
  // Raising any other signal on the client (a crash of the app: SIGSEGV, SIGABRT) would make the
  // client dump core, and it holds a token: the shell's status for it says the same.
  if (result.outcome == Outcome::Signalled) throw ExitStatus{128 + result.exitCode};
  if (result.outcome == Outcome::Exited && result.exitCode != 0) {
    throw ExitStatus{result.exitCode > 0 ? result.exitCode : 1};  // -1: its end was not seen
  }
}

}  // namespace ostrel::runtime
