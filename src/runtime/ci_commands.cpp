/*
 * Builds the two pipeline steps as process specs with standard input discarded, and runs one step
 * at a time with runCIStep.
 */
#include "runtime/ci_commands.hpp"

#include "error.hpp"
#include "exit_status.hpp"

namespace ostrel::runtime {

sys::ProcessSpec ciPipInstallCommand(const std::string& sdkVersion,
                                     const std::string& connectorVersion,
                                     const std::string& indexURL) {
  sys::ProcessSpec pip;
  pip.program = "pip";
  pip.args = {"install",
              "--no-cache",
              "ostrel==" + sdkVersion,
              "ostrel-connector==" + connectorVersion,
              "-r",
              "requirements.txt",
              "-i",
              indexURL,
              "--no-input",
              "--disable-pip-version-check"};
  pip.stdinMode = sys::Stream::Discard;
  return pip;
}

sys::ProcessSpec ciTestCommand() {
  sys::ProcessSpec python;
  python.program = "python3";
  // "-s tests" makes unittest discover only below the tests folder of the working folder.
  python.args = {"-m", "unittest", "discover", "-s", "tests"};
  python.stdinMode = sys::Stream::Discard;
  return python;
}

void runCIStep(sys::ProcessRunner& runner, const sys::ProcessSpec& step) {
  const sys::ProcessResult result = runner.run(step);
  // A start failure keeps its own message; any other unsuccessful end becomes exit status 1,
  // whatever its real status.
  if (result.notStarted()) throw Error(result.error);
  if (!result.ok()) throw ExitStatus{1};
}

}  // namespace ostrel::runtime
