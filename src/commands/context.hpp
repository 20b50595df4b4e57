#pragma once
// What a command may use of the world outside it. Execute builds one context from the real
// process (standard streams, terminal, child processes, libcurl, HOME, the working folder and the
// environment, real time) and hands it to every command; unit tests build one from fakes. A
// command's run function takes everything it needs from here and from nowhere else.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "config/lookups.hpp"
#include "config/store.hpp"
#include "platform/api.hpp"
#include "platform/credentials.hpp"
#include "platform/debian_package.hpp"
#include "platform/retry.hpp"
#include "platform/system_api.hpp"
#include "runtime/isolation_mode.hpp"
#include "runtime/python_check.hpp"
#include "sys/environment.hpp"
#include "sys/paths.hpp"
#include "sys/process.hpp"
#include "ui/prompt.hpp"
#include "ui/table.hpp"

namespace ostrel::commands {

// Facts about the terminal that standard output goes to.
struct TerminalFacts {
  bool stdoutIsTerminal = false;
  bool colour = false;  // colours allowed (terminal, NO_COLOR unset, TERM not "dumb")
  int width = 80;       // columns
};

struct Context {
  std::ostream& out;  // standard output: every line a command prints
  std::ostream& err;  // standard error: log lines
  TerminalFacts terminal;
  ui::PromptIO& prompt;        // questions to the developer
  sys::ProcessRunner& runner;  // child processes
  // Asks the children that `runner` is waiting for to end (SIGTERM) and waits up to the given
  // time for them; callable from any thread.
  std::function<void(std::chrono::milliseconds)> terminateChildren;
  std::function<platform::HttpClient()> http;  // a client for the requests of one session
  std::string home;                            // the user's home folder
  sys::WorkingFolder workingFolder;            // relative paths of the command line start here
  sys::EnvironmentLookup getenv;               // the environment variables
  std::function<void(std::chrono::milliseconds)> sleep;  // waits (retries, polls)
  std::string programName;                               // the program name as invoked
  // Where dpkg lists the files of installed packages: an executable listed there is updated
  // through the package manager, not by `upgrade`.
  std::string dpkgInfoFolder = platform::kDpkgInfoFolder;
  // Whether the command line asked for a JSON document on `out`. Decided once per command line
  // by executeCommandLine, after parsing and before the migration and the handler run.
  bool json = false;
  // The user configuration file as this command line sees it, read at its first use. Set up by
  // executeCommandLine after the legacy migration, so it never holds what the migration replaced.
  config::ConfigurationSnapshot configuration{};

  // Everything but the document: update check, warnings, notices, questions, error lines.
  // `out`, or `err` while `out` is reserved for a JSON document.
  std::ostream& messages() const { return json ? err : out; }
  // The table colours that the terminal facts allow.
  ui::Colours tableColours() const { return terminal.colour ? ui::Colours::On : ui::Colours::Off; }
};

// A context made of the real process: std::cout, std::cerr, the prompt on the standard streams,
// the system process runner, libcurl, HOME (throws "$HOME is not defined" when it is unset or
// empty), the process environment and thread sleeps.
Context processContext();

// What the commands make from a context.

// The update check of a command, printed on the messages stream (which is then flushed). Call
// once per run where the command's flow places it; it never throws.
void checkForCLIUpdates(const Context& ctx);
// A system service client; with UpdateCheck::Run the update check runs first (printed on the
// messages stream), unless the user turned it off with OSTREL_NO_UPDATE_NOTIFIER (then no
// request and no line).
platform::systemAPI newSystemAPI(const Context& ctx, platform::UpdateCheck check);
// The credentials of this machine: those of the active account when there is a configuration
// file (the environment is then ignored, even for empty values; no active account gives empty
// values), otherwise OSTREL_ENV, OSTREL_DEV and OSTREL_TOKEN. Throws the file's read error.
platform::Credentials getCredentials(const Context& ctx);
// A platform session for getCredentials, proven with the platform when `verify` is Verify::Yes.
platform::API newAPI(const Context& ctx, platform::Verify verify);
// The user configuration file under the context's home folder.
std::string configurationPath(const Context& ctx);
// The lock of the configuration file for one read-modify-write (take it before the read, keep
// it until the file is written); while another run holds it, says so once on the error stream.
config::ConfigurationLock lockConfiguration(const Context& ctx);
// The isolation mode of the active account (venv without a configuration file). Throws the
// file's read error, or kInvalidIsolationModeMessage when the account holds neither mode: call
// it before the first request or folder of a command that needs the mode.
runtime::IsolationMode isolationMode(const Context& ctx);
// The isolation mode of the active account when it is one of the two, else std::nullopt (for
// the commands that only look at it). Throws the file's read error.
std::optional<runtime::IsolationMode> configuredIsolationMode(const Context& ctx);
// The Python command of the configuration (getConfiguredPythonCommand). Throws its read error.
std::string pythonCommand(const Context& ctx);
// `path` from the command line made absolute against the working folder, cleaned
// (sys::absolutePath).
std::string absolutePath(const Context& ctx, const std::string& path);
// The wiring of the Python check: the configured Python command, the context's runner, the
// messages stream, and the question "Do you want to continue anyway?" (default no) asked
// through `prompt` (which must outlive the result).
runtime::PythonCheckIO pythonCheckIO(const Context& ctx, ui::PromptIO& prompt);
// The context's prompt, asking its questions on the messages stream; its --yes answer is the
// context prompt's.
ui::PromptIO messagesPrompt(const Context& ctx);

}  // namespace ostrel::commands
