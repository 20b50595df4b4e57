/*
 * Registers the flags that publish and ci-publish share, rejects --json unless it comes with
 * --dry-run, and prints a dry run's summary as JSON or text, depending on Context::json.
 */
#include "commands/publication_flags.hpp"

#include "error.hpp"

namespace ostrel::commands {

void addPublicationFlags(cli::Command& cmd, PublicationFlags* flags) {
  cmd.flags.addBool("dry-run", "", false,
                    "Run every local step (settings, tag, file selection, packing), print what "
                    "would be published and send nothing.",
                    &flags->dryRun);
  cmd.flags.addBool("no-wait", "", false,
                    "End once the archive is uploaded, without following the publication (see "
                    "'ostrel-cli apps').",
                    &flags->noWait);
  addJsonFlag(cmd,
              "With --dry-run: print the summary as one JSON document (messages go to standard "
              "error).");
}

void requireDryRunForJson(const Context& ctx, const PublicationFlags& flags) {
  // ctx.json is set from the command line before the command runs, so this check happens before
  // any work.
  if (ctx.json && !flags.dryRun) {
    throw Error("flag '--json' can only be used together with '--dry-run'");
  }
}

void printDryRun(const Context& ctx, const publication::DryRunSummary& summary) {
  // The JSON path writes only the document and returns, so standard output holds nothing else.
  if (ctx.json) {
    writeJsonDocument(ctx, publication::dryRunJson(summary));
    return;
  }
  ctx.out << publication::dryRunText(summary) << std::flush;
}

}  // namespace ostrel::commands
