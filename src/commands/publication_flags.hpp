#pragma once
// The flags that publish and ci-publish share (--dry-run, --no-wait and --json) and the output
// of a dry run.
#include <ostream>
#include <string>

#include "cli/command.hpp"
#include "commands/context.hpp"
#include "commands/output_mode.hpp"
#include "publication/dry_run.hpp"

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

}  // namespace ostrel::commands
