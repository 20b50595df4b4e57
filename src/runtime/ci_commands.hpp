#pragma once
// Command lines of the pipeline commands: ci-install and ci-test run the pipeline's own pip and
// python3 (from PATH) in the app folder, without input.
#include <string>

#include "sys/process.hpp"

namespace ostrel::runtime {

// ci-install: pip installs the SDK `sdkVersion`, the connector `connectorVersion` and
// requirements.txt from `indexURL` without cache and without questions.
sys::ProcessSpec ciPipInstallCommand(const std::string& sdkVersion,
                                     const std::string& connectorVersion,
                                     const std::string& indexURL);

// ci-test: python3 -m unittest discover -s tests.
sys::ProcessSpec ciTestCommand();

// Runs the pipeline step `step` with `runner`. Throws ostrel::Error with the reason when it cannot
// start, and ExitStatus{1} when it fails: the step's own output has said everything, the client
// only fails the pipeline.
void runCIStep(sys::ProcessRunner& runner, const sys::ProcessSpec& step);

}  // namespace ostrel::runtime
