#pragma once
// Command words of the app's unit-test run: discovery in a folder, or one dotted test name.
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::runtime {

// Words for venv mode: the environment's python (`appDir`/venv/bin/python) with "-m unittest
// discover -s <testPath>" when `testPath` with its dots as slashes is a folder inside `appDir`,
// else with "-m unittest <testPath>".
std::vector<std::string> getTestArgsVenv(const std::filesystem::path& appDir,
                                         const std::string& testPath);

// Words for docker mode: the same decision, made inside `appDir` (the tests run there within the
// container), with the container's "python" as the program.
std::vector<std::string> getTestArgsDocker(const std::filesystem::path& appDir,
                                           const std::string& testPath);

}  // namespace ostrel::runtime
