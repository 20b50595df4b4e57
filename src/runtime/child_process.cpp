#include "runtime/child_process.hpp"

#include "error.hpp"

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
  // The app runs in the foreground: a stop meant for the client must reach it, or it would be
  // left running without its client.
  process.signals = sys::SignalForwarding::On;
  sys::ProcessResult result = runner.run(process);
  if (result.notStarted()) throw Error(result.error);
  return result;
}

void endLikeAnInterruptedApp(const sys::ProcessResult& result) {
  // An app that handled the signal and exited by itself (a REPL after Ctrl-C, a graceful stop)
  // was not interrupted: dying of the signal now would also abort a calling script.
  if (result.receivedSignal == 0) return;
  if (result.outcome == sys::ProcessResult::Outcome::Signalled) sys::endBySignal(result.exitCode);
  // `docker run` reports a container that died of signal N as status 128 + N.
  if (result.outcome == sys::ProcessResult::Outcome::Exited &&
      result.exitCode == 128 + result.receivedSignal) {
    sys::endBySignal(result.receivedSignal);
  }
}

}  // namespace ostrel::runtime
