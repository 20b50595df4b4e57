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
#include "config/migration.hpp"
#include "config/paths.hpp"
#include "sys/standard_descriptors.hpp"

namespace ostrel::commands {

namespace {

// Whether the command line asks for a JSON document: standard output then holds the document or
// nothing, so the notices of the legacy migration, the parser's error line and the fatal-error
// line go to standard error. Found on a tree of its own before anything runs, because parsing
// marks the flags it meets as given. A line that does not parse (`--json --bogus`,
// `--json=maybe`) is judged by its words: its error is reported while the caller waits for a
// document.
bool jsonRequested(Context& ctx, const std::vector<std::string>& args) {
  // Only a word starting with --json can set the flag. Without one the probe is skipped: its
  // parse fails on words of the real tree such as --help, and the first exception thrown costs
  // the static executable several milliseconds (its unwinder sorts every frame entry once).
  const std::string word = std::string("--") + kJsonFlag;
  if (std::none_of(args.begin(), args.end(),
                   [&](const std::string& arg) { return arg.rfind(word, 0) == 0; })) {
    return false;
  }
  try {
    std::unique_ptr<cli::Command> probe = buildCommandTree(ctx);
    cli::FoundCommand found = cli::findCommand(*probe, args);
    cli::parseFlags(found.command, found.args);
    const cli::Flag* flag = found.command.flags.find(kJsonFlag);
    return flag != nullptr && flag->type == cli::FlagType::Bool && flag->boolValue;
  } catch (const std::exception&) {
    return cli::switchRequested(args, kJsonFlag);
  }
}

int reportFatal(Context& ctx, const std::exception& error, std::ostream& errors) {
  ctx.out.flush();
  return cli::handleUnrecoverableError(error, errors);
}

int runCommandLine(Context& ctx, const std::vector<std::string>& args, bool json) {
  // Where errors go: standard output, unless it is reserved for a document.
  std::ostream& errors = json ? ctx.err : ctx.out;
  try {
    std::unique_ptr<cli::Command> root = buildCommandTree(ctx);
    cli::addHelpCommand(*root, ctx.out);
    cli::addCompletionCommand(*root, ctx.out);  // usable, but not listed in help
    try {
      // Even help needs the home folder: the legacy layout is converted before anything else.
      // Shell completion only reads, on every Tab: it never converts or writes a file.
      if (!cli::isCompletionRequest(args)) {
        config::mergeConfiguration(config::credentialsFilePath(ctx.home),
                                   config::configurationFilePath(ctx.home), errors);
      }
      cli::executeCommandLine(*root, args, ctx.out);
    } catch (const cli::UsageError& e) {
      ctx.out.flush();
      cli::reportUsageError(e, ctx.err);
      ctx.err.flush();
      errors << e.what() << std::endl;
      return 1;
    }
    ctx.out.flush();
    // A full disk or a closed output shows only in the stream's state; the run failed all the same.
    if (!ctx.out) {
      return cli::handleUnrecoverableError(Error("could not write to standard output"), ctx.err);
    }
    return 0;
  } catch (const ExitStatus& status) {
    ctx.out.flush();
    return status.code;
  } catch (const std::exception& e) {
    return reportFatal(ctx, e, errors);
  } catch (...) {
    return reportFatal(ctx, Error("unknown error"), errors);
  }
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
  return runCommandLine(ctx, args, jsonRequested(ctx, args));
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
