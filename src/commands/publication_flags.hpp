#pragma once
// What publish and ci-publish share beyond the monitor: the flags --dry-run, --no-wait and
// --json, the output of a dry run and of a publication left running, and the upload line.
#include <ostream>
#include <string>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "commands/output_mode.hpp"
#include "platform/transport.hpp"
#include "publication/dry_run.hpp"
#include "ui/transfer_progress.hpp"

namespace ostrel::commands {

struct PublicationFlags {
  bool dryRun = false;  // local steps and the archive only; no request at all
  bool noWait = false;  // end once the archive is uploaded, without monitoring
};

// Registers --dry-run and --no-wait on `cmd`, bound to the fields of `flags`, and --json.
void addPublicationFlags(cli::Command& cmd, PublicationFlags* flags);

// A JSON document exists only for a dry run: throws "flag '--json' can only be used together
// with '--dry-run'" when the context's line asked for one otherwise.
void requireDryRunForJson(const Context& ctx, const PublicationFlags& flags);

// Prints the summary of a dry run on the context's output, as text or as the JSON document.
void printDryRun(const Context& ctx, const publication::DryRunSummary& summary);

// The last line of --no-wait: "Publication of <tag> started; follow it with 'ostrel-cli apps'".
void reportStarted(std::ostream& out, const std::string& tag);

// Calls `upload` with a progress callback that draws the upload line while the context's output
// is a terminal (and with an empty callback otherwise); the line is gone when this returns or
// throws. Returns what `upload` returns.
template <typename Upload>
auto uploadWithProgress(const Context& ctx, Upload&& upload) {
  if (!ctx.terminal.stdoutIsTerminal) return upload(platform::UploadProgressCallback{});
  ctx.out.flush();
  ui::TransferProgressLine line(ctx.out, ctx.terminal.width);
  return upload(platform::UploadProgressCallback([&line](const platform::UploadProgress& at) {
    if (at.finished) {
      line.clear();
    } else {
      line.update(at.sent, at.total);
    }
  }));
}

}  // namespace ostrel::commands
