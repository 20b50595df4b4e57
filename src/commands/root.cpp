#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/parser.hpp"
#include "cli/unrecoverable.hpp"
#include "commands/commands.hpp"
#include "commands/output_mode.hpp"
#include "config/lookups.hpp"
#include "config/migration.hpp"
#include "config/paths.hpp"
#include "sys/standard_descriptors.hpp"

namespace ostrel::commands {

namespace {

// Whether the command line asks for a JSON document: standard output then holds the document or
// nothing, so the notices of the legacy migration, the parser's error line and the fatal-error
// line go to standard error. `line` is the parsed line, or nullptr when it does not parse. A
// line that does not parse (`--json --bogus`, `--json=maybe`) is judged by its words: its error
// is reported while the caller waits for a document. So is a line whose flags were not read
// as the command's own: one asking for help, or handed on raw.
bool jsonRequested(const cli::ParsedLine* line, const std::vector<std::string>& args) {
  // Only a word starting with --json can set the flag; without one nothing needs a look.
  const std::string word = std::string("--") + kJsonFlag;
  if (std::none_of(args.begin(), args.end(),
                   [&](const std::string& arg) { return arg.rfind(word, 0) == 0; })) {
    return false;
  }
  if (line == nullptr || line->raw || cli::helpRequested(line->command)) {
    return cli::switchRequested(args, kJsonFlag);
  }
  const cli::Flag* flag = line->command.flags.find(kJsonFlag);
  return flag != nullptr && flag->type == cli::FlagType::Bool && flag->boolValue;
}

int reportFatal(Context& ctx, const std::exception& error) {
  ctx.out.flush();
  return cli::handleUnrecoverableError(error, ctx.messages());
}

int reportUsage(Context& ctx, const cli::UsageError& error) {
  ctx.out.flush();
  cli::reportUsageError(error, ctx.err);
  ctx.err.flush();
  ctx.messages() << error.what() << std::endl;
  return 1;
}

// Parses the line once, decides where messages go, converts the legacy layout, then runs the
// command. A parser error waits until the migration has run, so that its notices come first.
int runCommandLine(Context& ctx, cli::Command& root, const std::vector<std::string>& args) {
  std::optional<cli::ParsedLine> line;
  std::optional<cli::UsageError> usage;
  try {
    line.emplace(cli::parseCommandLine(root, args));
  } catch (const cli::UsageError& e) {
    usage.emplace(e);
  }
  ctx.json = jsonRequested(line ? &*line : nullptr, args);
  // Even help needs the home folder: the legacy layout is converted before anything else.
  // Shell completion only reads, on every Tab: it never converts or writes a file.
  if (!cli::isCompletionRequest(args)) {
    config::mergeConfiguration(config::credentialsFilePath(ctx.home),
                               config::configurationFilePath(ctx.home), ctx.messages());
  }
  ctx.configuration = config::ConfigurationSnapshot(config::configurationFilePath(ctx.home));
  if (usage) return reportUsage(ctx, *usage);
  try {
    cli::runParsedLine(*line, ctx.out);
  } catch (const cli::UsageError& e) {
    return reportUsage(ctx, e);
  }
  ctx.out.flush();
  // A full disk or a closed output shows only in the stream's state; the run failed all the same.
  if (!ctx.out) {
    return cli::handleUnrecoverableError(Error("could not write to standard output"), ctx.err);
  }
  return 0;
}

// Gives `stream` the buffer `replacement` (when set) for the life of the object. std::cout
// outlives Execute (it is flushed at exit), so it must have its own buffer back by then.
class BufferSwap {
 public:
  BufferSwap(std::ostream& stream, std::streambuf* replacement)
      : stream_(stream), own_(replacement != nullptr ? stream.rdbuf(replacement) : nullptr) {}
  ~BufferSwap() {
    if (own_ != nullptr) stream_.rdbuf(own_);
  }
  BufferSwap(const BufferSwap&) = delete;
  BufferSwap& operator=(const BufferSwap&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* own_;
};

}  // namespace

int executeCommandLine(Context& ctx, const std::vector<std::string>& args) {
  ctx.json = false;
  try {
    std::unique_ptr<cli::Command> root = buildCommandTree(ctx);
    cli::addHelpCommand(*root, ctx.out);
    cli::addCompletionCommand(*root, ctx.out);  // usable, but not listed in help
    return runCommandLine(ctx, *root, args);
  } catch (const ExitStatus& status) {
    ctx.out.flush();
    return status.code;
  } catch (const std::exception& e) {
    return reportFatal(ctx, e);
  } catch (...) {
    return reportFatal(ctx, Error("unknown error"));
  }
}

int Execute(int argc, char** argv) {
  // Before anything opens a file or a socket, which would otherwise take a closed standard
  // descriptor and receive what is meant for it (a document written into libcurl's socket).
  const sys::ClosedStandardDescriptors closed = sys::reopenClosedStandardDescriptors();
  sys::DroppingStreamBuffer dropped;
  const BufferSwap swap(std::cout, closed.output ? &dropped : nullptr);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::optional<Context> ctx;
  int status = 0;
  try {
    ctx.emplace(processContext());
  } catch (const std::exception& e) {
    // No command tree without a home folder: the words alone tell whether a document is due.
    status = cli::handleUnrecoverableError(
        e, cli::switchRequested(args, kJsonFlag) ? std::cerr : std::cout);
  }
  if (ctx) status = executeCommandLine(*ctx, args);
  // Output meant for a standard output that was closed is lost: the run failed, as on a full
  // disk (a run that meant nothing for it succeeds).
  if (status == 0 && dropped.used()) {
    return cli::handleUnrecoverableError(Error("could not write to standard output"), std::cerr);
  }
  return status;
}

}  // namespace ostrel::commands
