#pragma once
// Suggestions of similarly spelled commands for a mistyped command name.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace ostrel::cli {

// Edit distance between `a` and `b`, ignoring ASCII case.
size_t editDistance(const std::string& a, const std::string& b);
// Names of the available children of `parent` within two edits of `typed`, or starting with it.
std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed);

}  // namespace ostrel::cli
