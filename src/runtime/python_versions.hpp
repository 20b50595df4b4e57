#pragma once
// Texts and tests built from the one list of supported Python versions
// (supportedPythonVersions in runtime/app_config.hpp).
#include <string>

namespace ostrel::runtime {

// The supported versions quoted and joined as the settings reader lists them:
// "'3.7', '3.8', '3.9', '3.10'".
std::string supportedPythonVersionsText();

// Whether `major`.`minor` is one of the supported versions.
bool isSupportedPythonVersion(long long major, long long minor);

}  // namespace ostrel::runtime
