#pragma once
// The `--json` flag of the commands whose result scripts read. With it, standard output holds
// the one JSON document and a line feed; the update check's line, warnings, notices and
// questions go to standard error, and so does the fatal-error line. executeCommandLine reads
// the flag once, right after parsing, into the context (Context::json, Context::messages).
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

// Writes `document` and a line feed on the context's output: indented on a terminal, on one
// line otherwise.
inline void writeJsonDocument(const Context& ctx, const platform::json::OrderedJson& document) {
  platform::writeJsonDocument(
      ctx.out, document,
      platform::jsonLayoutFor(ctx.terminal.stdoutIsTerminal ? platform::Terminal::Yes
                                                            : platform::Terminal::No));
}

}  // namespace ostrel::commands
