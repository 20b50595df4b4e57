#pragma once
// The `--json` flag of the commands whose result scripts read. With it, standard output holds
// the one JSON document and a line feed; the update check's line, warnings, notices and
// questions go to standard error, and so does the fatal-error line (the top-level catch looks
// at the same flag).
#include <ostream>
#include <string>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "platform/json_output.hpp"

namespace ostrel::commands {

inline constexpr const char* kJsonFlag = "json";

// Registers `--json` on `cmd` with `usage` as its help text.
inline void addJsonFlag(cli::Command& cmd, const std::string& usage) {
  cmd.flags.addBool(kJsonFlag, "", false, usage);
}

// Where one run of a command writes.
struct OutputMode {
  bool json = false;
  std::ostream* messages = nullptr;  // everything but the document
  platform::JsonLayout layout = platform::JsonLayout::OneLine;
};

// The mode chosen by `cmd`'s `--json` flag (false when `cmd` has none): messages on the
// context's output, or on its error stream with a document indented on a terminal and on one
// line otherwise.
inline OutputMode outputMode(const cli::Command& cmd, const Context& ctx) {
  OutputMode mode;
  const cli::Flag* flag = cmd.flags.find(kJsonFlag);
  mode.json = flag != nullptr && cmd.flags.getBool(kJsonFlag);
  mode.messages = mode.json ? &ctx.err : &ctx.out;
  if (mode.json) {
    mode.layout = platform::jsonLayoutFor(ctx.terminal.stdoutIsTerminal ? platform::Terminal::Yes
                                                                        : platform::Terminal::No);
  }
  return mode;
}

}  // namespace ostrel::commands
