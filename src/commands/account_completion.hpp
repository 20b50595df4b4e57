#pragma once
// What shell completion offers where a command names an account of the configuration file.
#include "cli/command.hpp"
#include "commands/context.hpp"

namespace ostrel::commands {

// The names of the configured accounts, each described by its environment host. The file is
// read, never converted or written; an unreadable or missing one offers nothing. `ctx` must
// outlive the result.
cli::ValueCompletion accountNameCompletion(const Context& ctx);

}  // namespace ostrel::commands
