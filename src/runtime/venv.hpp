#pragma once
// Command lines of the venv isolation mode: programs of the app's virtual environment started
// with the app's variables on top of the client's own environment, and the command words of
// each venv child process that install, start and fix start.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/child_process.hpp"
#include "sys/process.hpp"

namespace ostrel::runtime {

// A process running `command` (first word the program, looked up on the client's own PATH when
// it has no "/"; the rest its arguments) with the client's environment plus `environment`
// (whose entries win), the client's streams and working folder. Throws ostrel::Error
// "no command given to run in the virtual environment" for an empty command.
sys::ProcessSpec getVirtualEnvironmentCommand(const EnvironmentMap& environment,
                                              const std::vector<std::string>& command);

// appDir/venv/bin/python, the virtual environment's interpreter.
std::string virtualEnvironmentPython(const std::string& appDir);

// install's first venv step: `pythonCommand` -m venv appDir/venv, output shown, no input.
sys::ProcessSpec venvCreateCommand(const std::string& pythonCommand, const std::string& appDir);

// install's second venv step (words for getVirtualEnvironmentCommand): the environment's pip
// installs the SDK `sdkVersion`, the connector `connectorVersion` and appDir/requirements.txt
// from `indexURL`.
std::vector<std::string> venvPipInstallWords(const std::string& appDir,
                                             const std::string& sdkVersion,
                                             const std::string& connectorVersion,
                                             const std::string& indexURL);

// start's words: the environment's python running the connector with warnings shown.
std::vector<std::string> venvStartWords(const std::string& appDir);

// fix's words: the environment's python running the SDK's code modifier on appDir/app,
// appDir/manifest and appDir/requirements.txt, then `options`.
std::vector<std::string> venvFixWords(const std::string& appDir,
                                      const std::vector<std::string>& options);

// Waits the given time; the real one sleeps, tests record.
using Sleeper = std::function<void(std::chrono::seconds)>;

// Removes appDir/venv with everything below it (a missing one is fine). A failed removal is
// tried again up to three times, after waiting 1, 2 and 3 seconds through `sleep`. Then a
// permission failure throws the three-line "cannot complete installation of app. ..." message
// naming the failed operation, its path and cause; any other failure "cannot remove 'venv'".
void removeVirtualEnvironment(const std::string& appDir, const Sleeper& sleep);

}  // namespace ostrel::runtime
